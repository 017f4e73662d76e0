#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "midi/dialogs.h"
#include "midi/fluidsynth_output.h"
#include "midi/output.h"
#include "midi/startup_error.h"

namespace ui {

inline const QString STARTUP_ERROR_TITLE = QStringLiteral("MIDIエラー");
inline const QString START_WITH_SYNTH = QStringLiteral("内蔵シンセサイザーで起動");
inline const QString QUIT = QStringLiteral("終了");

// What the user is told when the MIDI output could not be opened: what failed, PortMidi's reason,
// and what to check.
[[nodiscard]] QString startup_error_text(const midi::StartupError& error);

struct OutputOpeners {
    // The MIDI port on device 0 with program 0 sent; throws midi::StartupError.
    std::function<std::unique_ptr<midi::Output>()> open_port;
    // The built-in synthesizer on the audio output, no SoundFont yet; throws midi::SynthError.
    std::function<std::unique_ptr<midi::FluidSynthOutput>()> open_synth;
    std::string soundfont = midi::DEFAULT_SOUNDFONT;
};

// The program's output: the MIDI port when it opens. When it does not, the user is told why and,
// where the built-in synthesizer can play, offered to start with it instead. Nothing when the
// program should end.
[[nodiscard]] std::unique_ptr<midi::Output> open_output(midi::Dialogs& dialogs,
                                                        const OutputOpeners& openers);

}  // namespace ui
