/*
 * Builds the message shown when the MIDI output cannot be opened: `startup_error_text` puts the
 * sentence for the failed step and the error's own reason into a fixed text that ends with what to
 * check.
 */
#include "ui/startup_error.h"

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
    // A value outside the listed steps leaves the step's line in the message empty.
    return {};
}

}  // namespace

QString startup_error_text(const midi::StartupError& error) {
    return QStringLiteral(
               "MIDI出力デバイス（デバイス0）を開けませんでした。\n\n"
               "%1\n理由: %2\n\n"
               "MIDI出力デバイスまたはソフトウェアシンセサイザー"
               "（FluidSynth、TiMidity++ など）が接続され、起動していることを"
               "確認してから、もう一度起動してください。")
        .arg(step_text(error.step()), QString::fromStdString(error.reason()));
}

}  // namespace ui
