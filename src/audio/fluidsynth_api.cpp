/*
 * Loads the FluidSynth library at run time, fills a table with the addresses of its functions, and
 * keeps the last error it logs. The first call of fluidsynth() does the loading and installs the
 * log handlers; later calls return the same table. From then on record_error() stores messages and
 * take_last_error() hands them out, both under one mutex, since FluidSynth may log from its own
 * threads.
 */
#include "audio/fluidsynth_api.h"

#include <array>
#include <mutex>

#include "audio/library.h"
#include "audio/synth_error.h"

namespace audio {
namespace {

// Its file is named differently on each system: libfluidsynth.so.3 on Linux,
// libfluidsynth.3.dylib on macOS, libfluidsynth-3.dll in FluidSynth's Windows builds
// (fluidsynth.dll in some others).
constexpr std::array<LibraryName, 3> FLUIDSYNTH_LIBRARIES{{
    {"fluidsynth", 3},
    {"libfluidsynth-3", -1},
    {"fluidsynth", -1},
}};

std::mutex log_mutex;
std::string last_error;

void record_error(int, const char* message, void*) {
    const std::lock_guard lock(log_mutex);
    // Copied, as the pointer is good only during the call; a null message counts as none logged.
    last_error = message != nullptr ? message : "";
}

FluidSynthApi load_fluidsynth_api() {
    static QLibrary library;
    FluidSynthApi api{};
    try {
        load_first(library, FLUIDSYNTH_LIBRARIES);
        // The compiler cannot check a name against its field: a wrong pair would call one function
        // through another's type.
        bind(library, api.set_log_function, "fluid_set_log_function");
        bind(library, api.new_settings, "new_fluid_settings");
        bind(library, api.delete_settings, "delete_fluid_settings");
        bind(library, api.settings_setnum, "fluid_settings_setnum");
        bind(library, api.settings_setint, "fluid_settings_setint");
        bind(library, api.settings_setstr, "fluid_settings_setstr");
        bind(library, api.settings_getnum, "fluid_settings_getnum");
        bind(library, api.new_synth, "new_fluid_synth");
        bind(library, api.delete_synth, "delete_fluid_synth");
        bind(library, api.sfload, "fluid_synth_sfload");
        bind(library, api.new_audio_driver2, "new_fluid_audio_driver2");
        bind(library, api.delete_audio_driver, "delete_fluid_audio_driver");
        bind(library, api.program_change, "fluid_synth_program_change");
        bind(library, api.noteon, "fluid_synth_noteon");
        bind(library, api.noteoff, "fluid_synth_noteoff");
        bind(library, api.cc, "fluid_synth_cc");
        bind(library, api.pitch_bend, "fluid_synth_pitch_bend");
        bind(library, api.write_float, "fluid_synth_write_float");
        bind(library, api.process, "fluid_synth_process");
    } catch (const std::runtime_error& error) {
        throw SynthError(SynthError::Kind::synthesizer, error.what());
    }
    // Errors are kept to be shown to the user; the chatter of the other levels is dropped.
    api.set_log_function(FLUID_ERR, record_error, nullptr);
    api.set_log_function(FLUID_PANIC, record_error, nullptr);
    api.set_log_function(FLUID_WARN, nullptr, nullptr);
    api.set_log_function(FLUID_INFO, nullptr, nullptr);
    api.set_log_function(FLUID_DBG, nullptr, nullptr);
    return api;
}

}  // namespace

const FluidSynthApi& fluidsynth() {
    // An exception leaves the static uninitialized, so the next call tries the load again.
    static const FluidSynthApi api = load_fluidsynth_api();
    return api;
}

std::string take_last_error(const char* fallback) {
    const std::lock_guard lock(log_mutex);
    std::string error = last_error.empty() ? fallback : last_error;
    // Cleared so that an old error does not explain a later failure: after one logged "x", the
    // first call returns "x" and the second its fallback.
    last_error.clear();
    return error;
}

}  // namespace audio
