#pragma once

#include <fluidsynth.h>

#include <string>

namespace audio {

// The FluidSynth functions the program calls. FluidSynth and the forty libraries it pulls in are
// loaded only when the synthesizer is wanted, so that start-up with a MIDI device does not pay
// for them.
struct FluidSynthApi {
    decltype(&::fluid_set_log_function) set_log_function;
    decltype(&::new_fluid_settings) new_settings;
    decltype(&::delete_fluid_settings) delete_settings;
    decltype(&::fluid_settings_setnum) settings_setnum;
    decltype(&::fluid_settings_setint) settings_setint;
    decltype(&::fluid_settings_setstr) settings_setstr;
    decltype(&::fluid_settings_getnum) settings_getnum;
    decltype(&::new_fluid_synth) new_synth;
    decltype(&::delete_fluid_synth) delete_synth;
    decltype(&::fluid_synth_sfload) sfload;
    decltype(&::new_fluid_audio_driver2) new_audio_driver2;
    decltype(&::delete_fluid_audio_driver) delete_audio_driver;
    decltype(&::fluid_synth_program_change) program_change;
    decltype(&::fluid_synth_noteon) noteon;
    decltype(&::fluid_synth_noteoff) noteoff;
    decltype(&::fluid_synth_cc) cc;
    decltype(&::fluid_synth_pitch_bend) pitch_bend;
    decltype(&::fluid_synth_write_float) write_float;
    decltype(&::fluid_synth_process) process;
};

// Loaded on first use, and kept for the rest of the run (audio threads use it). Throws
// SynthError(synthesizer) when it cannot be loaded, to every caller, not just the first.
[[nodiscard]] const FluidSynthApi& fluidsynth();

// FluidSynth reports failures through its log: the last error it logged, or `fallback`.
[[nodiscard]] std::string take_last_error(const char* fallback);

}  // namespace audio
