#include "midi/fluidsynth_output.h"

#include <fluidsynth.h>

#include <QLibrary>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "midi/messages.h"
#include "midi/pulse_stream.h"
#include "midi/render_watch.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace midi {
namespace {

constexpr double GAIN = 0.5;  // five-note chords at velocity 127 stay clear of clipping


// How FluidSynth's own audio drivers are buffered, where the program's PulseAudio stream cannot
// be had: enough that a render thread woken late on a busy computer still finds sound queued (a
// gap is an audible click), little enough that a key still sounds within about 20 ms.
struct AudioDriver {
    const char* name;   // FluidSynth's; nothing for its default on the system
    int period_frames;  // rendered at a time; a note on waits for the next period
    int periods;        // queued in the device, where the driver uses it
};
#if defined(__linux__)
constexpr std::array<AudioDriver, 2> AUDIO_DRIVERS{{
    // FluidSynth asks PulseAudio to hold exactly one period and writes whole periods, so only
    // the sink's few milliseconds stand between a late thread and a gap.
    {"pulseaudio", 512, 2},
    // ALSA queues periods x period frames in the device: 17 ms, refilled every 5.8 ms.
    {"alsa", 256, 3},
}};
#else
constexpr std::array<AudioDriver, 1> AUDIO_DRIVERS{{
    {nullptr, 512, 2},  // CoreAudio on macOS, WASAPI or DirectSound on Windows
}};
#endif

// The SoundFont's samples were tens of MB, freed in pieces that the allocator keeps for reuse
// unless told to give whole free pages back to the system.
void give_back_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// FluidSynth reports failures through its log; keep the last error so it can be shown.
std::mutex log_mutex;
std::string last_error;

void record_error(int, const char* message, void*) {
    const std::lock_guard lock(log_mutex);
    last_error = message != nullptr ? message : "";
}

std::string take_last_error(const char* fallback) {
    const std::lock_guard lock(log_mutex);
    std::string error = last_error.empty() ? fallback : last_error;
    last_error.clear();
    return error;
}

// FluidSynth and the forty libraries it pulls in are loaded only when the synthesizer is wanted,
// so that start-up with a MIDI device does not pay for them. Its file is named differently on
// each system: libfluidsynth.so.3 on Linux, libfluidsynth.3.dylib on macOS, libfluidsynth-3.dll
// in FluidSynth's Windows builds (fluidsynth.dll in some others).
struct LibraryName {
    const char* name;
    int version;  // -1: the name as it stands
};
constexpr std::array<LibraryName, 3> FLUIDSYNTH_LIBRARIES{{
    {"fluidsynth", 3},
    {"libfluidsynth-3", -1},
    {"fluidsynth", -1},
}};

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

template <typename Function>
void bind(QLibrary& library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(library.resolve(name));
    if (function == nullptr) {
        throw SynthError(SynthError::Kind::synthesizer,
                         library.fileName().toStdString() + " lacks " + name);
    }
}

// The first of the names that loads. The library stays loaded for the rest of the run: the
// synthesizer's audio thread uses it.
QLibrary& open_library() {
    static QLibrary library;
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    std::string reasons;
    for (const LibraryName& candidate : FLUIDSYNTH_LIBRARIES) {
        library.setFileNameAndVersion(QString::fromLatin1(candidate.name), candidate.version);
        if (library.load()) {
            return library;
        }
        reasons += (reasons.empty() ? "" : "; ") + library.errorString().toStdString();
    }
    throw SynthError(SynthError::Kind::synthesizer, reasons);
}

FluidSynthApi load_api() {
    QLibrary& library = open_library();
    FluidSynthApi api{};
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
    // Errors are kept to be shown to the user; the chatter of the other levels is dropped.
    api.set_log_function(FLUID_ERR, record_error, nullptr);
    api.set_log_function(FLUID_PANIC, record_error, nullptr);
    api.set_log_function(FLUID_WARN, nullptr, nullptr);
    api.set_log_function(FLUID_INFO, nullptr, nullptr);
    api.set_log_function(FLUID_DBG, nullptr, nullptr);
    return api;
}

// Loaded on first use; a failure is reported to every caller, not just the first.
const FluidSynthApi& fluidsynth() {
    static const FluidSynthApi api = load_api();
    return api;
}

}  // namespace

SynthError::SynthError(Kind kind, std::string reason)
    : std::runtime_error(reason), kind_(kind), reason_(std::move(reason)) {}

struct FluidSynthOutput::Impl {
    const FluidSynthApi& fs;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;  // FluidSynth's, or
    std::unique_ptr<PulseStream> pulse;      // the program's own
    const AudioDriver* audio = nullptr;

    // The render thread counts the periods it renders; a watchdog sees when the count stops.
    std::atomic<std::uint64_t> periods_rendered{0};
    std::mutex failure_mutex;
    std::optional<std::string> failure;  // why the audio output stopped
    FailureHandler on_failure;
    std::unique_ptr<RenderWatch> watchdog;

    Impl() : fs(fluidsynth()) {
        settings = fs.new_settings();
        if (settings == nullptr) {
            throw SynthError(SynthError::Kind::synthesizer, take_last_error("out of memory"));
        }
        fs.settings_setnum(settings, "synth.gain", GAIN);
        // Load each instrument's samples when it is chosen, not all 128 at start.
        fs.settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = fs.new_synth(settings);
        if (synth == nullptr) {
            const std::string reason = take_last_error("FluidSynth could not start");
            fs.delete_settings(settings);
            throw SynthError(SynthError::Kind::synthesizer, reason);
        }
    }

    ~Impl() { close(); }

    // Sound into PulseAudio through the program's own stream; throws std::runtime_error.
    void open_pulse() {
        pulse = std::make_unique<PulseStream>(
            sample_rate(),
            [this](std::span<float> stereo) {
                periods_rendered.fetch_add(1, std::memory_order_relaxed);
                fs.write_float(synth, static_cast<int>(stereo.size() / 2), stereo.data(), 0, 2,
                               stereo.data(), 1, 2);
            },
            [this](const std::string& reason) { fail(reason); });
    }

    [[nodiscard]] int sample_rate() const {
        double rate = 44100;
        if (settings != nullptr) {
            fs.settings_getnum(settings, "synth.sample-rate", &rate);
        }
        return static_cast<int>(rate);
    }

    // What one of FluidSynth's audio drivers calls on its thread for each period. The drivers but JACK's give no
    // effects buffers: reverb and chorus are mixed into the dry ones.
    static int render_period(void* data, int frames, int nfx, float* fx[], int nout,
                             float* out[]) {
        auto* self = static_cast<Impl*>(data);
        self->periods_rendered.fetch_add(1, std::memory_order_relaxed);
        if (nfx == 0 && nout >= 2) {
            std::array<float*, 4> mixed{out[0], out[1], out[0], out[1]};
            return self->fs.process(self->synth, frames, static_cast<int>(mixed.size()),
                                    mixed.data(), nout, out);
        }
        return self->fs.process(self->synth, frames, nfx, fx, nout, out);
    }

    // Reports, once, an audio output that has rendered nothing for a second: its server has gone
    // (PulseAudio or PipeWire quit), or its device. FluidSynth's drivers then stop for good
    // without telling anyone.
    void watch_output() {
        watchdog = std::make_unique<RenderWatch>(
            periods_rendered, [this] { fail(take_last_error("the audio output stopped")); });
    }

    // The handler is called under the lock, so that once watch() has replaced it, the old one
    // is never called again.
    void fail(const std::string& reason) {
        const std::lock_guard lock(failure_mutex);
        if (failure) {
            return;  // told once
        }
        failure = reason;
        if (on_failure) {
            on_failure(reason);
        }
    }

    void close() {
        watchdog.reset();  // nothing is reported after closing
        pulse.reset();
        if (driver != nullptr) {
            fs.delete_audio_driver(driver);
            driver = nullptr;
        }
        if (synth != nullptr) {
            fs.delete_synth(synth);
            synth = nullptr;
        }
        if (settings != nullptr) {
            fs.delete_settings(settings);
            settings = nullptr;
            give_back_freed_memory();
        }
    }
};

std::unique_ptr<FluidSynthOutput> FluidSynthOutput::with_audio_output() {
    auto impl = std::make_unique<Impl>();
    std::string reasons;
    try {
        impl->open_pulse();
        impl->watch_output();
        return std::unique_ptr<FluidSynthOutput>(new FluidSynthOutput(std::move(impl)));
    } catch (const std::runtime_error& error) {
        reasons = std::string("the program's PulseAudio stream: ") + error.what();
    }
    // FluidSynth's render threads ask for real-time scheduling (audio.realtime-prio, 60):
    // directly where the user may have it, otherwise through the desktop's RealtimeKit, and at
    // normal priority where neither grants it.
    for (const AudioDriver& audio : AUDIO_DRIVERS) {
        if (audio.name != nullptr) {
            impl->fs.settings_setstr(impl->settings, "audio.driver", audio.name);
        }
        impl->fs.settings_setint(impl->settings, "audio.period-size", audio.period_frames);
        impl->fs.settings_setint(impl->settings, "audio.periods", audio.periods);
        impl->driver =
            impl->fs.new_audio_driver2(impl->settings, &Impl::render_period, impl.get());
        if (impl->driver != nullptr) {
            impl->audio = &audio;
            impl->watch_output();
            return std::unique_ptr<FluidSynthOutput>(new FluidSynthOutput(std::move(impl)));
        }
        reasons += std::string("; ") + (audio.name != nullptr ? audio.name : "audio output") +
                   ": " + take_last_error("could not be opened");
    }
    throw SynthError(SynthError::Kind::audio_output, reasons);
}

std::unique_ptr<FluidSynthOutput> FluidSynthOutput::offline() {
    return std::unique_ptr<FluidSynthOutput>(new FluidSynthOutput(std::make_unique<Impl>()));
}

FluidSynthOutput::FluidSynthOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FluidSynthOutput::~FluidSynthOutput() = default;

void FluidSynthOutput::load_soundfont(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) {
        throw SynthError(SynthError::Kind::soundfont, "no SoundFont at " + path);
    }
    if (impl_->synth == nullptr ||
        impl_->fs.sfload(impl_->synth, path.c_str(), 1) == FLUID_FAILED) {
        throw SynthError(SynthError::Kind::soundfont,
                         take_last_error(("not a usable SoundFont: " + path).c_str()));
    }
}

void FluidSynthOutput::set_instrument(int program) {
    if (impl_->synth != nullptr) {
        impl_->fs.program_change(impl_->synth, CHANNEL, data_byte(program));
    }
}

void FluidSynthOutput::note_on(int note, int velocity) {
    if (impl_->synth != nullptr) {
        impl_->fs.noteon(impl_->synth, CHANNEL, data_byte(note), data_byte(velocity));
    }
}

void FluidSynthOutput::note_off(int note, int) {
    // FluidSynth takes no release velocity.
    if (impl_->synth != nullptr) {
        impl_->fs.noteoff(impl_->synth, CHANNEL, data_byte(note));
    }
}

void FluidSynthOutput::control_change(int controller, int value) {
    if (impl_->synth != nullptr) {
        impl_->fs.cc(impl_->synth, CHANNEL, data_byte(controller), data_byte(value));
    }
}

void FluidSynthOutput::pitch_bend(int value) {
    if (impl_->synth != nullptr) {
        impl_->fs.pitch_bend(impl_->synth, CHANNEL, value & 0x3FFF);
    }
}

void FluidSynthOutput::close() {
    impl_->close();
}

void FluidSynthOutput::watch(FailureHandler on_failure) {
    const std::lock_guard lock(impl_->failure_mutex);
    impl_->on_failure = std::move(on_failure);
    if (impl_->failure && impl_->on_failure) {
        impl_->on_failure(*impl_->failure);
    }
}

void FluidSynthOutput::render(std::span<float> left, std::span<float> right) {
    const auto frames = static_cast<int>(std::min(left.size(), right.size()));
    if (impl_->synth != nullptr) {
        impl_->fs.write_float(impl_->synth, frames, left.data(), 0, 1, right.data(), 0, 1);
    }
}

int FluidSynthOutput::sample_rate() const {
    return impl_->sample_rate();
}

std::string FluidSynthOutput::describe_output() const {
    if (impl_->pulse) {
        return impl_->pulse->describe();
    }
    if (impl_->audio == nullptr) {
        return "offline";
    }
    return std::string("FluidSynth's ") +
           (impl_->audio->name != nullptr ? impl_->audio->name : "default") + " driver, periods of " +
           std::to_string(impl_->audio->period_frames) + " frames x " +
           std::to_string(impl_->audio->periods) + " at " + std::to_string(sample_rate()) + " Hz";
}

std::unique_ptr<FluidSynthOutput> open_built_in_synth(const std::string& soundfont, int program) {
    if (!std::filesystem::is_regular_file(soundfont)) {
        // Said before FluidSynth and its libraries are loaded for nothing.
        throw SynthError(SynthError::Kind::soundfont, "no SoundFont at " + soundfont);
    }
    auto synth = FluidSynthOutput::with_audio_output();
    synth->load_soundfont(soundfont);
    synth->set_instrument(program);
    return synth;
}

}  // namespace midi
