#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/fluidsynth_output.h"
#include "midi/playback.h"
#include "theory/timeline.h"

namespace audio {

// Audio files are rendered at CD quality: 44.1 kHz, 16 bits, stereo.
inline constexpr int AUDIO_FILE_RATE = 44100;

// How long a rendered progression may sound on after its last chord ends, and what counts as the
// end of its sound before then: a block of TAIL_BLOCK frames in which every sample is nearer
// zero than half a 16-bit step (-96 dBFS), which a 16-bit file would hold as silence.
inline constexpr int MAX_TAIL_SECONDS = 2;
inline constexpr float SILENCE = 1.0f / 65536;
inline constexpr std::size_t TAIL_BLOCK = 1024;

// The frame at which beat `k` begins at `bpm`: round(k × 60 × rate / bpm), so that no rounding
// adds up over a long progression.
[[nodiscard]] std::int64_t beat_frame(std::size_t k, int bpm, int sample_rate);

// The grid a render's timeline is given on, in ticks a beat.
inline constexpr std::int64_t RENDER_TICKS_PER_BEAT = 480;

// The frame at which tick `tick` of RENDER_TICKS_PER_BEAT a beat begins at `bpm`, rounded as
// beat_frame is: a whole beat's tick falls on its beat's frame.
[[nodiscard]] std::int64_t tick_frame(std::int64_t tick, int bpm, int sample_rate);

// A progression's timeline (theory::timeline_in_ticks on RENDER_TICKS_PER_BEAT) rendered offline
// through a synthesizer at the tempo as typed, each event at its frame, then the sound dying
// away. Rendered a slice at a time, so that whoever takes the frames can stop between two.
class ProgressionRender {
public:
    // `synth` is offline with its SoundFont loaded; `program` is chosen first. A tempo below 1
    // renders nothing.
    ProgressionRender(FluidSynthOutput& synth, theory::Timeline ticks, int program, int bpm);
    // Voiced chords, one a beat, each ended as the next begins (as playback ends them), at
    // playback's velocity.
    ProgressionRender(FluidSynthOutput& synth, const std::vector<std::vector<int>>& voiced,
                      int program, int bpm);

    // Fills both spans with the next frames; fewer only at the end, then none.
    [[nodiscard]] std::size_t render(std::span<float> left, std::span<float> right);

    [[nodiscard]] std::int64_t frames_rendered() const { return rendered_; }
    // The chords' frames and the longest tail: what the render comes to at most.
    [[nodiscard]] std::int64_t most_frames() const;

private:
    // Renders the chords into the spans, as far as they reach, sounding each as its frame comes.
    std::size_t render_chords(std::span<float> left, std::span<float> right);
    // Hands out the tail, rendering it a block at a time until a block is silent.
    std::size_t render_tail(std::span<float> left, std::span<float> right);

    FluidSynthOutput& synth_;
    std::vector<theory::NoteEvent> events_;  // at ticks
    int bpm_;
    int rate_;
    std::int64_t chords_end_;  // where the last chord ends
    std::size_t next_event_ = 0;
    std::int64_t rendered_ = 0;
    // The tail's block being handed out, and how much of it has been.
    std::vector<float> tail_left_, tail_right_;
    std::size_t tail_given_ = 0;
    bool ended_ = false;
};

// What became of a render into a file.
struct RenderResult {
    enum class Kind { complete, stopped, failed } kind = Kind::complete;
    QString reason;  // why it failed
};

// Renders the voiced chords through `synth` (offline, its SoundFont loaded, at the file's rate)
// into the open file a slice at a time, and finishes the file. Between two slices it looks at
// `stop`, and sets `share_done` to the share of the most it could come to (0 to 1).
[[nodiscard]] RenderResult render_to_file(ProgressionRender render, AudioFile& file,
                                          std::stop_token stop, std::atomic<double>& share_done);
// The same for voiced chords, one a beat.
[[nodiscard]] RenderResult render_to_file(FluidSynthOutput& synth,
                                          const std::vector<std::vector<int>>& voiced, int program,
                                          int bpm, AudioFile& file, std::stop_token stop,
                                          std::atomic<double>& share_done);

// Why an offline synthesizer could not render with the SoundFont: FluidSynth does not load, or
// there is no SoundFont at the path. Nothing when it can (the SoundFont is only read later).
[[nodiscard]] std::vector<SynthError> offline_synth_problems(const std::string& soundfont);

}  // namespace audio
