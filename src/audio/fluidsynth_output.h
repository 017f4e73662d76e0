#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "audio/synth_error.h"
#include "midi/output.h"

namespace audio {

// Debian's General MIDI SoundFont (fluid-soundfont-gm or timgm6mb-soundfont).
inline constexpr const char* DEFAULT_SOUNDFONT = "/usr/share/sounds/sf2/default-GM.sf2";

// How long opening the audio output takes at most: the audio server's connection limit, and
// FluidSynth and its own drivers starting. Whoever waits for it waits no longer.
inline constexpr std::chrono::milliseconds AUDIO_OUTPUT_LIMIT{3000};

// How the program's own PulseAudio stream is doing.
struct StreamStats {
    int held_frames;  // what the server agreed to hold
    std::uint64_t underruns;
    std::uint64_t frames_written;  // what the server asked for and was given
};

// A built-in General MIDI synthesizer (FluidSynth) behind the same interface as the MIDI port:
// channel 0, the same programs and velocities, General MIDI's percussion on channel 9; a note off
// ends the note.
class FluidSynthOutput final : public midi::Output {
public:
    // Sound goes to the system's audio output: PulseAudio (which PipeWire also serves) through
    // the program's own stream, else ALSA through FluidSynth's driver. Throws SynthError naming
    // the failure.
    [[nodiscard]] static std::unique_ptr<FluidSynthOutput> with_audio_output();
    // Sound is only made when render() asks for it: for files, tests and measurements.
    [[nodiscard]] static std::unique_ptr<FluidSynthOutput> offline(int sample_rate = 44100);

    ~FluidSynthOutput() override;
    FluidSynthOutput(const FluidSynthOutput&) = delete;
    FluidSynthOutput& operator=(const FluidSynthOutput&) = delete;

    // Throws SynthError(Kind::soundfont) when the file is missing or is not a SoundFont.
    void load_soundfont(const std::string& path);

    void set_instrument(int program) override;
    void note_on(int note, int velocity) override;
    void note_off(int note, int velocity) override;
    void channel_note_on(int channel, int note, int velocity) override;
    void channel_note_off(int channel, int note, int velocity) override;
    void channel_set_instrument(int channel, int program) override;
    void control_change(int controller, int value) override;
    void pitch_bend(int value) override;
    // Stops the audio output and frees the synthesizer; later calls do nothing. Never waits on
    // an audio server or device: what could is finished on a thread of its own.
    void close() override;
    // The audio output counts as stopped when its connection to the server fails, or, on
    // FluidSynth's own drivers, once nothing has been rendered for a second.
    void watch(midi::FailureHandler on_failure) override;

    // Renders the next frames of a synthesizer made with offline().
    void render(std::span<float> left, std::span<float> right);
    [[nodiscard]] int sample_rate() const;
    // The audio output as opened: its driver and buffering.
    [[nodiscard]] std::string describe_output() const;
    // Nothing unless it plays through the program's own PulseAudio stream.
    [[nodiscard]] std::optional<StreamStats> stream_stats() const;

private:
    struct Impl;
    explicit FluidSynthOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Waits, `within` at most, until every synthesizer closing on a thread of its own, and every
// connection to the audio server still being made or given up on, has finished; false when one
// is still held up by its device or server, and the program must then end without running its
// static destructors under it.
[[nodiscard]] bool finish_closing(std::chrono::milliseconds within);

// The synthesizer on the audio output with the SoundFont loaded and `program` chosen, ready to
// play. Throws SynthError naming what is missing.
[[nodiscard]] std::unique_ptr<FluidSynthOutput> open_built_in_synth(const std::string& soundfont,
                                                                    int program);

}  // namespace audio
