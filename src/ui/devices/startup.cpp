#include "ui/devices/startup.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <iostream>
#include <mutex>
#include <system_error>

#include "ui/mailbox.h"

namespace ui {
namespace {

QString step_text(midi::OpenStep step) {
    switch (step) {
        case midi::OpenStep::initialise:
            return QStringLiteral("MIDIシステムを初期化できませんでした。");
        case midi::OpenStep::find_device:
            return QStringLiteral("MIDIデバイスが見つかりません。");
        case midi::OpenStep::device_is_output:
            return QStringLiteral("デバイス0は出力デバイスではありません。");
        case midi::OpenStep::device_is_input:
            return QStringLiteral("入力デバイスではありません。");
        case midi::OpenStep::open_device:
            return QStringLiteral("デバイス0を開けませんでした。");
        case midi::OpenStep::first_program_change:
            return QStringLiteral("デバイス0に最初の音色変更を送れませんでした。");
    }
    return {};
}

QString missing_soundfont(const std::string& path) {
    return QStringLiteral("SoundFont が見つかりません（%1）。").arg(QString::fromStdString(path));
}

// What the opening of the synthesizer's audio output hands back to the window's thread, which may
// have stopped waiting for it.
struct SynthOpening {
    std::mutex mutex;
    Doorbell* waiting = nullptr;  // rung once done, while the window's thread waits
    bool done = false;
    bool given_up = false;
    std::unique_ptr<audio::FluidSynthOutput> synth;
    std::optional<audio::SynthError> error;
};

struct SynthOpened {
    std::unique_ptr<audio::FluidSynthOutput> synth;
    QString problem;    // why it cannot play, without a synthesizer
    bool quit = false;  // the event loop was told to end meanwhile
};

// Opens the synthesizer's audio output on another thread while the event loop runs here,
// `openers.synth_wait` at most. One given up on is closed by its thread once it is ready.
SynthOpened open_synth_elsewhere(const OutputOpeners& openers) {
    auto opening = std::make_shared<SynthOpening>();
    QEventLoop loop;
    // Rung on the opening's thread: a signal without arguments, as every report from another
    // thread comes, so that nothing is handed over inside Qt.
    Doorbell opened;
    QObject::connect(&opened, &Doorbell::rung, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    opening->waiting = &opened;
    const auto open = [opening, open_synth = openers.open_synth] {
        std::unique_ptr<audio::FluidSynthOutput> synth;
        std::optional<audio::SynthError> error;
        try {
            synth = open_synth();
        } catch (const audio::SynthError& synth_error) {
            error = synth_error;
        } catch (const std::exception& other) {
            error = audio::SynthError(audio::SynthError::Kind::synthesizer, other.what());
        }
        std::unique_lock lock(opening->mutex);
        if (opening->given_up) {
            lock.unlock();
            if (synth) {
                synth->close();
            }
            return;
        }
        opening->synth = std::move(synth);
        opening->error = std::move(error);
        opening->done = true;
        opening->waiting->ring();
    };
    try {
        openers.in_background(open);
    } catch (const std::system_error& error) {
        return {
            nullptr,
            synth_problem(audio::SynthError(audio::SynthError::Kind::synthesizer, error.what())),
            false};
    }
    bool too_long = false;
    QTimer::singleShot(openers.synth_wait, &loop, [&] {
        too_long = true;
        loop.quit();
    });
    {
        std::unique_lock lock(opening->mutex);
        if (!opening->done) {
            lock.unlock();
            loop.exec();  // returns at once when the event loop has already been told to end
        }
    }
    const std::lock_guard lock(opening->mutex);
    opening->waiting = nullptr;
    if (!opening->done) {
        opening->given_up = true;
        if (!too_long) {
            return {nullptr, {}, true};
        }
        return {nullptr,
                synth_problem(audio::SynthError(audio::SynthError::Kind::audio_output,
                                                "the audio output does not answer")),
                false};
    }
    if (!opening->synth) {
        return {nullptr,
                synth_problem(opening->error.value_or(
                    audio::SynthError(audio::SynthError::Kind::synthesizer, "it did not start"))),
                false};
    }
    return {std::move(opening->synth), {}, false};
}

// Device 0 cannot be opened: the user may start with the built-in synthesizer where it can play.
StartingOutput offer_synth(ui::Dialogs& dialogs, const OutputOpeners& openers,
                           const midi::OpenError& error) {
    std::cerr << "ongaku: " << error.what() << '\n';
    const QString text = startup_error_text(error);

    std::unique_ptr<audio::FluidSynthOutput> synth;
    QString problem;
    if (!QFileInfo(QString::fromStdString(openers.soundfont)).isFile()) {
        problem = missing_soundfont(openers.soundfont);
    } else {
        SynthOpened opened = open_synth_elsewhere(openers);
        if (opened.quit) {
            return {StartingOutput::Kind::quit, nullptr, {}, {}};
        }
        synth = std::move(opened.synth);
        problem = opened.problem;
    }
    if (!synth) {
        std::cerr << "ongaku: the built-in synthesizer cannot play either: "
                  << problem.toStdString() << '\n';
        dialogs.error(MIDI_ERROR_TITLE,
                      text + QStringLiteral("\n\n内蔵シンセサイザーも使えません: ") + problem);
        return {StartingOutput::Kind::quit, nullptr, {}, {}};
    }

    const int choice = dialogs.choose(
        MIDI_ERROR_TITLE,
        text + QStringLiteral("\n\n代わりに内蔵シンセサイザー（FluidSynth）で音を出して"
                              "起動することもできます。"),
        {START_WITH_SYNTH, QUIT});
    if (choice != 0) {
        return {StartingOutput::Kind::quit, nullptr, {}, {}};
    }
    try {
        synth->load_soundfont(openers.soundfont);
    } catch (const audio::SynthError& synth_error) {
        std::cerr << "ongaku: " << synth_error.what() << '\n';
        dialogs.error(MIDI_ERROR_TITLE, synth_problem(synth_error));
        return {StartingOutput::Kind::quit, nullptr, {}, {}};
    }
    synth->set_instrument(0);
    std::cerr << "ongaku: sound goes to the built-in synthesizer, as chosen\n";
    return {StartingOutput::Kind::synth, std::move(synth), {}, {}};
}

}  // namespace

QString startup_error_text(const midi::OpenError& error) {
    return QStringLiteral(
               "MIDI出力デバイス（デバイス0）を開けませんでした。\n\n"
               "%1\n理由: %2\n\n"
               "MIDI出力デバイスまたはソフトウェアシンセサイザー"
               "（FluidSynth、TiMidity++ など）が接続され、起動していることを"
               "確認してから、もう一度起動してください。")
        .arg(step_text(error.step()), QString::fromStdString(error.reason()));
}

QString synth_problem(const audio::SynthError& error) {
    const QString reason = QString::fromStdString(error.reason());
    switch (error.kind()) {
        case audio::SynthError::Kind::soundfont:
            return QStringLiteral("SoundFont を読み込めません（%1）。").arg(reason);
        case audio::SynthError::Kind::audio_output:
            return QStringLiteral("音声出力を開けません（%1）。").arg(reason);
        case audio::SynthError::Kind::synthesizer:
            return QStringLiteral("シンセサイザーを起動できません（%1）。").arg(reason);
    }
    return reason;
}

QString silent_device_text(const QString& device, const QString& problem) {
    return QStringLiteral(
               "内蔵シンセサイザーを使えません。\n%1\n\n"
               "代わりに「%2」に送りますが、このポートはそれだけでは音を出しません"
               "（受け取ったメッセージを、つながっている他のプログラムに渡すだけです）。\n\n"
               "右上の「MIDI出力:」で、音の出る出力を選んでください。")
        .arg(problem, device);
}

StartingOutput open_output(ui::Dialogs& dialogs, const OutputOpeners& openers) {
    std::string passed_over;
    QString silent_problem;
    if (const std::optional<std::string> silence =
            openers.device_zero_silence ? openers.device_zero_silence() : std::nullopt) {
        // Whether the synthesizer's audio output opens is only known once it has loaded, which
        // happens after the window is up; a missing SoundFont is known at once.
        if (QFileInfo(QString::fromStdString(openers.soundfont)).isFile()) {
            return {StartingOutput::Kind::load_synth, nullptr, *silence, {}};
        }
        passed_over = ", the built-in synthesizer cannot play (no SoundFont at " +
                      openers.soundfont + "), though " + *silence;
        silent_problem = missing_soundfont(openers.soundfont);
    }
    try {
        std::unique_ptr<midi::Output> port = openers.open_port();
        std::cerr << "ongaku: sound goes to " << openers.device_zero << passed_over << '\n';
        return {StartingOutput::Kind::device_zero, std::move(port), {}, silent_problem};
    } catch (const midi::OpenError& error) {
        return offer_synth(dialogs, openers, error);
    }
}

}  // namespace ui
