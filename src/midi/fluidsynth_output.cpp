#include "midi/fluidsynth_output.h"

#include <fluidsynth.h>

#include <array>
#include <filesystem>
#include <mutex>

#include "midi/messages.h"

namespace midi {
namespace {

// Audio buffered towards the output: small enough to feel immediate when a key is clicked
// (256 frames, under 6 ms at 44.1 kHz), large enough not to underrun on a busy machine.
constexpr int PERIOD_FRAMES = 128;
constexpr int PERIODS = 2;
constexpr double GAIN = 0.5;  // five-note chords at velocity 127 stay clear of clipping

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

}  // namespace

SynthError::SynthError(Kind kind, std::string reason)
    : std::runtime_error(reason), kind_(kind), reason_(std::move(reason)) {}

struct FluidSynthOutput::Impl {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;

    Impl() {
        static std::once_flag quiet;
        std::call_once(quiet, [] {
            fluid_set_log_function(FLUID_ERR, record_error, nullptr);
            fluid_set_log_function(FLUID_PANIC, record_error, nullptr);
            fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
            fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
            fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        });
        settings = new_fluid_settings();
        if (settings == nullptr) {
            throw SynthError(SynthError::Kind::synthesizer, take_last_error("out of memory"));
        }
        fluid_settings_setnum(settings, "synth.gain", GAIN);
        fluid_settings_setint(settings, "audio.period-size", PERIOD_FRAMES);
        fluid_settings_setint(settings, "audio.periods", PERIODS);
        // Load each instrument's samples when it is chosen, not all 128 at start.
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = new_fluid_synth(settings);
        if (synth == nullptr) {
            const std::string reason = take_last_error("FluidSynth could not start");
            delete_fluid_settings(settings);
            throw SynthError(SynthError::Kind::synthesizer, reason);
        }
    }

    ~Impl() { close(); }

    void close() {
        if (driver != nullptr) {
            delete_fluid_audio_driver(driver);
            driver = nullptr;
        }
        if (synth != nullptr) {
            delete_fluid_synth(synth);
            synth = nullptr;
        }
        if (settings != nullptr) {
            delete_fluid_settings(settings);
            settings = nullptr;
        }
    }
};

std::unique_ptr<FluidSynthOutput> FluidSynthOutput::with_audio_output() {
    auto impl = std::make_unique<Impl>();
    std::string reasons;
    for (const char* driver : {"pulseaudio", "alsa"}) {
        fluid_settings_setstr(impl->settings, "audio.driver", driver);
        impl->driver = new_fluid_audio_driver(impl->settings, impl->synth);
        if (impl->driver != nullptr) {
            return std::unique_ptr<FluidSynthOutput>(new FluidSynthOutput(std::move(impl)));
        }
        reasons += std::string(reasons.empty() ? "" : "; ") + driver + ": " +
                   take_last_error("could not be opened");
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
        fluid_synth_sfload(impl_->synth, path.c_str(), 1) == FLUID_FAILED) {
        throw SynthError(SynthError::Kind::soundfont,
                         take_last_error(("not a usable SoundFont: " + path).c_str()));
    }
}

void FluidSynthOutput::set_instrument(int program) {
    if (impl_->synth != nullptr) {
        fluid_synth_program_change(impl_->synth, CHANNEL, data_byte(program));
    }
}

void FluidSynthOutput::note_on(int note, int velocity) {
    if (impl_->synth != nullptr) {
        fluid_synth_noteon(impl_->synth, CHANNEL, data_byte(note), data_byte(velocity));
    }
}

void FluidSynthOutput::note_off(int note, int) {
    // FluidSynth takes no release velocity.
    if (impl_->synth != nullptr) {
        fluid_synth_noteoff(impl_->synth, CHANNEL, data_byte(note));
    }
}

void FluidSynthOutput::close() {
    impl_->close();
}

void FluidSynthOutput::render(std::span<float> left, std::span<float> right) {
    const auto frames = static_cast<int>(std::min(left.size(), right.size()));
    if (impl_->synth != nullptr) {
        fluid_synth_write_float(impl_->synth, frames, left.data(), 0, 1, right.data(), 0, 1);
    }
}

int FluidSynthOutput::sample_rate() const {
    double rate = 44100;
    if (impl_->settings != nullptr) {
        fluid_settings_getnum(impl_->settings, "synth.sample-rate", &rate);
    }
    return static_cast<int>(rate);
}

int FluidSynthOutput::output_buffer_frames() const {
    return PERIOD_FRAMES * PERIODS;
}

}  // namespace midi
