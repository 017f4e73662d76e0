#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/fluidsynth_output.h"
#include "midi/device_switch.h"
#include "midi/midi_device.h"
#include "midi/open_error.h"
#include "midi/output.h"
#include "ui/dialogs.h"

namespace ui {

inline const QString MIDI_ERROR_TITLE = QStringLiteral("MIDIエラー");
inline const QString START_WITH_SYNTH = QStringLiteral("内蔵シンセサイザーで起動");
inline const QString QUIT = QStringLiteral("終了");
inline const QString BUILT_IN_SYNTH = QStringLiteral("内蔵シンセサイザー");

// What the user is told when device 0 could not be opened at start-up: what failed, PortMidi's
// reason, and what to check.
[[nodiscard]] QString startup_error_text(const midi::OpenError& error);
// Why the built-in synthesizer cannot play, in the window's words.
[[nodiscard]] QString synth_problem(const audio::SynthError& error);
// What the user is told when the program plays through a device that makes no sound by itself
// (ALSA's through port), because the built-in synthesizer cannot play: why not, and where to
// choose an output that sounds.
[[nodiscard]] QString silent_device_text(const QString& device, const QString& problem);

struct OutputOpeners {
    // Device 0 with program 0 sent; throws midi::OpenError.
    std::function<std::unique_ptr<midi::Output>()> open_port;
    // The built-in synthesizer on the audio output, no SoundFont yet; throws audio::SynthError.
    // Run through `in_background`.
    std::function<std::unique_ptr<audio::FluidSynthOutput>()> open_synth;
    // Why device 0 would make no sound although it opens, or nothing when it plays.
    std::function<std::optional<std::string>()> device_zero_silence;
    std::string device_zero = midi::device_text(0);  // its name, for what the program says
    std::string soundfont = audio::DEFAULT_SOUNDFONT;
    // Where the synthesizer's audio output is opened: never on the window's thread, which keeps
    // its event loop (and the quit signals) going meanwhile. The thread the synthesizer loads on,
    // which the program's end knows of.
    std::function<void(std::function<void()>)> in_background =
        midi::DeviceSwitch::run_on_loading_thread;
    // How long start-up waits for it; after that, it counts as an audio output that cannot open.
    std::chrono::milliseconds synth_wait = audio::AUDIO_OUTPUT_LIMIT;
};

struct StartingOutput {
    enum class Kind {
        quit,         // the program should end
        device_zero,  // `output` is device 0, open
        synth,        // `output` is the built-in synthesizer, ready
        load_synth,   // device 0 is silent: load the synthesizer, and fall back to device 0
    };
    Kind kind;
    std::unique_ptr<midi::Output> output;
    std::string why;  // for load_synth: why device 0 is passed over
    // For device_zero: why the synthesizer cannot stand in for a device 0 that makes no sound,
    // for the window to tell; empty when device 0 plays.
    QString silent_problem;
};

// The output the program starts with: device 0, unless it is a port that makes no sound and the
// built-in synthesizer may play instead. When device 0 cannot be opened, the user is told why
// and, where the synthesizer can play, offered to start with it. The choice and its reason go to
// stderr. Quits, without a box, when the event loop is told to end (a quit signal) while the
// synthesizer's audio output opens.
[[nodiscard]] StartingOutput open_output(ui::Dialogs& dialogs, const OutputOpeners& openers);

}  // namespace ui
