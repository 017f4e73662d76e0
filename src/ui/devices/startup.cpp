#include "ui/devices/startup.h"

#include <QFileInfo>
#include <iostream>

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
        try {
            synth = openers.open_synth();
        } catch (const audio::SynthError& synth_error) {
            problem = synth_problem(synth_error);
        }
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
