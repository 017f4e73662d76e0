#include "audio/fluidsynth_output.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

#include "audio/background.h"
#include "audio/fluidsynth_api.h"
#include "audio/pulse_stream.h"
#include "audio/render_watch.h"
#include "midi/messages.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace audio {
namespace {

static_assert(AUDIO_OUTPUT_LIMIT >=
              std::chrono::milliseconds(PulseStream::CONNECT_TIMEOUT_MS + 500));

constexpr double GAIN = 0.5;  // five-note chords at velocity 127 stay clear of clipping
constexpr int CHANNEL = midi::CHANNEL;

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

}  // namespace

bool finish_closing(std::chrono::milliseconds within) {
    return finish_background_work(within);
}

struct FluidSynthOutput::Impl {
    const FluidSynthApi& fs;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;  // FluidSynth's, or
    std::unique_ptr<PulseStream> pulse;      // the program's own
    const AudioDriver* audio = nullptr;

    // What one of FluidSynth's drivers renders with, on its thread: it outlives this object
    // when the driver is closed in the background. The driver counts the periods it renders; a
    // watchdog sees when the count stops.
    struct Driven {
        Driven(const FluidSynthApi& api, fluid_synth_t* rendered) : fs(api), synth(rendered) {}
        const FluidSynthApi& fs;
        fluid_synth_t* synth;
        std::atomic<std::uint64_t> periods_rendered{0};
    };
    std::shared_ptr<Driven> driven;
    std::mutex failure_mutex;
    std::optional<std::string> failure;  // why the audio output stopped
    midi::FailureHandler on_failure;
    std::unique_ptr<RenderWatch> watchdog;

    explicit Impl(int sample_rate = 44100) : fs(fluidsynth()) {
        settings = fs.new_settings();
        if (settings == nullptr) {
            throw SynthError(SynthError::Kind::synthesizer, take_last_error("out of memory"));
        }
        fs.settings_setnum(settings, "synth.gain", GAIN);
        fs.settings_setnum(settings, "synth.sample-rate", sample_rate);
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

    // Sound into PulseAudio through the program's own stream; throws PulseError.
    void open_pulse() {
        pulse = std::make_unique<PulseStream>(
            sample_rate(),
            [this](std::span<float> stereo) {
                fs.write_float(synth, static_cast<int>(stereo.size() / 2), stereo.data(), 0, 2,
                               stereo.data(), 1, 2);
            },
            [this](const std::string& reason) { fail(reason); });
    }

    // Sound through one of FluidSynth's drivers; false when it cannot be opened.
    bool open_driver(const AudioDriver& candidate) {
        if (candidate.name != nullptr) {
            fs.settings_setstr(settings, "audio.driver", candidate.name);
        }
        fs.settings_setint(settings, "audio.period-size", candidate.period_frames);
        fs.settings_setint(settings, "audio.periods", candidate.periods);
        auto target = std::make_shared<Driven>(fs, synth);
        // Its render threads ask for real-time scheduling themselves (audio.realtime-prio).
        driver = fs.new_audio_driver2(settings, &Impl::render_period, target.get());
        if (driver == nullptr) {
            return false;
        }
        driven = std::move(target);
        audio = &candidate;
        // FluidSynth's drivers stop for good without telling anyone when their server or device
        // goes; only the rendering standing still shows it.
        watchdog = std::make_unique<RenderWatch>(driven->periods_rendered, [this] {
            fail(take_last_error("the audio output stopped"));
        });
        return true;
    }

    [[nodiscard]] int sample_rate() const {
        double rate = 44100;
        if (settings != nullptr) {
            fs.settings_getnum(settings, "synth.sample-rate", &rate);
        }
        return static_cast<int>(rate);
    }

    // What one of FluidSynth's audio drivers calls on its thread for each period. The drivers
    // but JACK's give no effects buffers: reverb and chorus are mixed into the dry ones.
    static int render_period(void* data, int frames, int nfx, float* fx[], int nout, float* out[]) {
        auto* self = static_cast<Driven*>(data);
        self->periods_rendered.fetch_add(1, std::memory_order_relaxed);
        if (nfx == 0 && nout >= 2) {
            std::array<float*, 4> mixed{out[0], out[1], out[0], out[1]};
            return self->fs.process(self->synth, frames, static_cast<int>(mixed.size()),
                                    mixed.data(), nout, out);
        }
        return self->fs.process(self->synth, frames, nfx, fx, nout, out);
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
        pulse.reset();     // leaves the server at once, whatever it does
        if (driver != nullptr) {
            // FluidSynth's driver joins its thread, which may be stuck writing to a device or
            // server that has stopped answering: that is left to a thread of its own.
            auto close_driver = [&fs = fs, driver = driver, synth = synth, settings = settings,
                                 target = std::move(driven)] {
                fs.delete_audio_driver(driver);  // its thread renders into `target` until then
                fs.delete_synth(synth);
                fs.delete_settings(settings);
                give_back_freed_memory();
            };
            try {
                run_in_background(close_driver);
            } catch (const std::system_error&) {
                close_driver();  // no thread to be had: here, rather than never
            }
            driver = nullptr;
            synth = nullptr;
            settings = nullptr;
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
        return std::unique_ptr<FluidSynthOutput>(new FluidSynthOutput(std::move(impl)));
    } catch (const PulseError& error) {
        if (error.no_answer()) {
            // FluidSynth's drivers would wait on the same server for ever.
            throw SynthError(SynthError::Kind::audio_output, error.what());
        }
        reasons = std::string("the program's PulseAudio stream: ") + error.what();
    }
    for (const AudioDriver& candidate : AUDIO_DRIVERS) {
        if (impl->open_driver(candidate)) {
            return std::unique_ptr<FluidSynthOutput>(new FluidSynthOutput(std::move(impl)));
        }
        reasons += std::string("; ") +
                   (candidate.name != nullptr ? candidate.name : "audio output") + ": " +
                   take_last_error("could not be opened");
    }
    throw SynthError(SynthError::Kind::audio_output, reasons);
}

std::unique_ptr<FluidSynthOutput> FluidSynthOutput::offline(int sample_rate) {
    return std::unique_ptr<FluidSynthOutput>(
        new FluidSynthOutput(std::make_unique<Impl>(sample_rate)));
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
        impl_->fs.program_change(impl_->synth, CHANNEL, midi::data_byte(program));
    }
}

void FluidSynthOutput::note_on(int note, int velocity) {
    channel_note_on(CHANNEL, note, velocity);
}

void FluidSynthOutput::note_off(int note, int velocity) {
    channel_note_off(CHANNEL, note, velocity);
}

void FluidSynthOutput::channel_note_on(int channel, int note, int velocity) {
    if (impl_->synth != nullptr) {
        impl_->fs.noteon(impl_->synth, channel & 0x0F, midi::data_byte(note),
                         midi::data_byte(velocity));
    }
}

void FluidSynthOutput::channel_note_off(int channel, int note, int) {
    // FluidSynth takes no release velocity.
    if (impl_->synth != nullptr) {
        impl_->fs.noteoff(impl_->synth, channel & 0x0F, midi::data_byte(note));
    }
}

void FluidSynthOutput::channel_set_instrument(int channel, int program) {
    if (impl_->synth != nullptr) {
        impl_->fs.program_change(impl_->synth, channel & 0x0F, midi::data_byte(program));
    }
}

void FluidSynthOutput::control_change(int controller, int value) {
    if (impl_->synth != nullptr) {
        impl_->fs.cc(impl_->synth, CHANNEL, midi::data_byte(controller), midi::data_byte(value));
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

void FluidSynthOutput::watch(midi::FailureHandler on_failure) {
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
           (impl_->audio->name != nullptr ? impl_->audio->name : "default") +
           " driver, periods of " + std::to_string(impl_->audio->period_frames) + " frames x " +
           std::to_string(impl_->audio->periods) + " at " + std::to_string(sample_rate()) + " Hz";
}

std::optional<StreamStats> FluidSynthOutput::stream_stats() const {
    if (!impl_->pulse) {
        return std::nullopt;
    }
    return StreamStats{impl_->pulse->held_frames(), impl_->pulse->underruns(),
                       impl_->pulse->frames_written()};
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

}  // namespace audio
