/*
 * Picks the MIDI output the program starts with. It tries the port first; if that throws
 * `StartupError`, it opens the built-in synthesizer, and only when this works does it offer to
 * start with it. The SoundFont is loaded after the user accepts. A refusal, or a failure already
 * shown to the user, returns null, while other exceptions pass through to the caller.
 */
#include "ui/startup.h"

#include <QFileInfo>
#include <iostream>

namespace ui {
namespace {

QString step_text(midi::StartupStep step) {
    switch (step) {
        case midi::StartupStep::initialise:
            return QStringLiteral("MIDIシステムを初期化できませんでした。");
        case midi::StartupStep::find_device:
            return QStringLiteral("MIDIデバイスが見つかりません。");
        case midi::StartupStep::device_is_output:
            return QStringLiteral("デバイス0は出力デバイスではありません。");
        case midi::StartupStep::open_device:
            return QStringLiteral("デバイス0を開けませんでした。");
        case midi::StartupStep::first_program_change:
            return QStringLiteral("デバイス0に最初の音色変更を送れませんでした。");
    }
    // Reached only by a value outside the listed steps; the message then has an empty line for the
    // step.
    return {};
}

QString synth_problem(const midi::SynthError& error) {
    const QString reason = QString::fromStdString(error.reason());
    switch (error.kind()) {
        case midi::SynthError::Kind::soundfont:
            return QStringLiteral("SoundFont を読み込めません（%1）。").arg(reason);
        case midi::SynthError::Kind::audio_output:
            return QStringLiteral("音声出力を開けません（%1）。").arg(reason);
        case midi::SynthError::Kind::synthesizer:
            return QStringLiteral("シンセサイザーを起動できません（%1）。").arg(reason);
    }
    return reason;
}

}  // namespace

QString startup_error_text(const midi::StartupError& error) {
    // Both values go in through one `arg` call, so a "%1" or "%2" inside the reason is kept as
    // text.
    return QStringLiteral(
               "MIDI出力デバイス（デバイス0）を開けませんでした。\n\n"
               "%1\n理由: %2\n\n"
               "MIDI出力デバイスまたはソフトウェアシンセサイザー"
               "（FluidSynth、TiMidity++ など）が接続され、起動していることを"
               "確認してから、もう一度起動してください。")
        .arg(step_text(error.step()), QString::fromStdString(error.reason()));
}

std::unique_ptr<midi::Output> open_output(midi::Dialogs& dialogs, const OutputOpeners& openers) {
    try {
        return openers.open_port();
    } catch (const midi::StartupError& error) {
        std::cerr << "ongaku: " << error.what() << '\n';
        const QString text = startup_error_text(error);

        std::unique_ptr<midi::FluidSynthOutput> synth;
        QString problem;
        // A missing file, or a folder in its place, is caught before the synthesizer is opened, so
        // `problem` can name the path.
        if (!QFileInfo(QString::fromStdString(openers.soundfont)).isFile()) {
            problem = QStringLiteral("SoundFont が見つかりません（%1）。")
                          .arg(QString::fromStdString(openers.soundfont));
        } else {
            try {
                synth = openers.open_synth();
            } catch (const midi::SynthError& synth_error) {
                problem = synth_problem(synth_error);
            }
        }
        if (!synth) {
            std::cerr << "ongaku: the built-in synthesizer cannot play either: "
                      << problem.toStdString() << '\n';
            dialogs.error(STARTUP_ERROR_TITLE,
                          text + QStringLiteral("\n\n内蔵シンセサイザーも使えません: ") + problem);
            return nullptr;
        }

        const int choice = dialogs.choose(
            STARTUP_ERROR_TITLE,
            text + QStringLiteral("\n\n代わりに内蔵シンセサイザー（FluidSynth）で音を出して"
                                  "起動することもできます。"),
            {START_WITH_SYNTH, QUIT});
        // 0 is START_WITH_SYNTH, the first choice; QUIT is 1, and a result of -1 counts as
        // quitting too.
        if (choice != 0) {
            return nullptr;
        }
        try {
            // The earlier check showed only that the file exists; whether it can be loaded as a
            // SoundFont shows here.
            synth->load_soundfont(openers.soundfont);
        } catch (const midi::SynthError& synth_error) {
            std::cerr << "ongaku: " << synth_error.what() << '\n';
            dialogs.error(STARTUP_ERROR_TITLE, synth_problem(synth_error));
            return nullptr;
        }
        synth->set_instrument(0);
        return synth;
    }
}

}  // namespace ui
