/*
 * Renders a chord progression through the synthesizer faster than it would play, as blocks of
 * samples or into an audio file. A timeline in ticks is turned into frame positions; the chords
 * are rendered up to their end, then a tail until the sound has died away or a time limit is
 * reached. The count of frames given so far ties the two phases together: it decides which events
 * are due and how much tail is left. render_to_file() pulls slices until one comes back empty.
 */
#include "audio/render.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/fluidsynth_api.h"
#include "midi/playback.h"

namespace audio {
namespace {

// One loud sample is enough to make it false; an empty span counts as silent.
bool silent(std::span<const float> samples) {
    return std::all_of(samples.begin(), samples.end(),
                       [](float sample) { return std::abs(sample) < SILENCE; });
}

}  // namespace

// Each beat is worked out from the start, not added to the last one, so rounding never builds up.
std::int64_t beat_frame(std::size_t k, int bpm, int sample_rate) {
    if (bpm <= 0) {
        return 0;
    }
    // Rounded to the nearest frame, halves up, in whole numbers.
    const auto twice = static_cast<std::int64_t>(k) * 60 * sample_rate * 2;
    // Adding half the divisor before dividing rounds to nearest. Beat 1 at 130 bpm and 44100 Hz:
    // (5292000 + 130) / 260 gives 20354, for an exact 20353.85.
    return (twice + bpm) / (2 * static_cast<std::int64_t>(bpm));
}

// The same rounding as beat_frame(), on a finer grid: a tick that falls on a beat gives exactly
// that beat's frame.
std::int64_t tick_frame(std::int64_t tick, int bpm, int sample_rate) {
    if (bpm <= 0) {
        return 0;
    }
    const std::int64_t per = 2 * static_cast<std::int64_t>(bpm) * RENDER_TICKS_PER_BEAT;
    return (tick * 60 * sample_rate * 2 + per / 2) / per;
}

// The timeline's at_ms and end_ms fields hold ticks here, not milliseconds. A tempo of 0 or less
// drops the events and puts the end of the chords at frame 0, which leaves only the tail.
// chords_end_ is computed from rate_, so rate_ must be declared before it in the class.
ProgressionRender::ProgressionRender(FluidSynthOutput& synth, theory::Timeline ticks, int program,
                                     int bpm)
    : synth_(synth),
      events_(bpm > 0 ? std::move(ticks.events) : std::vector<theory::NoteEvent>{}),
      bpm_(bpm),
      rate_(synth.sample_rate()),
      chords_end_(bpm > 0 ? tick_frame(ticks.end_ms, bpm, rate_) : 0) {
    synth_.set_instrument(program);
}

namespace {

// One chord a beat, each ended as the next begins.
theory::Timeline blocks(const std::vector<std::vector<int>>& voiced) {
    theory::Timeline line;
    // Runs one step past the last chord, to end its notes. At each beat the old chord ends before
    // the new one begins, so a note they share is struck again instead of being cut off by its own
    // ending.
    for (std::size_t k = 0; k <= voiced.size(); ++k) {
        const auto at = static_cast<std::int64_t>(k) * RENDER_TICKS_PER_BEAT;
        if (k > 0) {
            for (int note : voiced[k - 1]) {
                line.events.push_back({at, false, 0, note, midi::CHORD_VELOCITY});
            }
        }
        if (k < voiced.size()) {
            for (int note : voiced[k]) {
                line.events.push_back({at, true, 0, note, midi::CHORD_VELOCITY});
            }
        }
    }
    line.end_ms = static_cast<std::int64_t>(voiced.size()) * RENDER_TICKS_PER_BEAT;
    return line;
}

}  // namespace

ProgressionRender::ProgressionRender(FluidSynthOutput& synth,
                                     const std::vector<std::vector<int>>& voiced, int program,
                                     int bpm)
    : ProgressionRender(synth, blocks(voiced), program, bpm) {}

// An upper bound, since the tail usually stops earlier, at the first silent block.
std::int64_t ProgressionRender::most_frames() const {
    return chords_end_ + static_cast<std::int64_t>(MAX_TAIL_SECONDS) * rate_;
}

// One call may cross from the chords into the tail. Fewer frames than asked for means the sound is
// over, and later calls then give 0.
std::size_t ProgressionRender::render(std::span<float> left, std::span<float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    std::size_t done = render_chords(left.first(frames), right.first(frames));
    if (done < frames) {
        done += render_tail(left.subspan(done, frames - done), right.subspan(done, frames - done));
    }
    return done;
}

// Splits the buffer at each event, so notes start and end on their exact frame whatever the buffer
// size. With 16384 frames rendered and an event at 20354, a buffer of 4096 gets 3970 frames, then
// the event, then the other 126.
std::size_t ProgressionRender::render_chords(std::span<float> left, std::span<float> right) {
    std::size_t done = 0;
    for (;;) {
        // Every event whose frame has come, in the timeline's order.
        while (next_event_ < events_.size() &&
               tick_frame(events_[next_event_].at_ms, bpm_, rate_) <= rendered_) {
            midi::send(synth_, events_[next_event_++]);
        }
        // Tested after the events are sent, so the note endings that fall exactly on chords_end_
        // still go out before the tail.
        if (rendered_ >= chords_end_ || done == left.size()) {
            return done;
        }
        const std::int64_t until = next_event_ < events_.size()
                                       ? tick_frame(events_[next_event_].at_ms, bpm_, rate_)
                                       : chords_end_;
        // At least 1: events already due have been sent, and the end of the chords and of the
        // buffer were ruled out above. So each pass moves on.
        const auto frames = static_cast<std::size_t>(
            std::min<std::int64_t>(std::min(until, chords_end_) - rendered_,
                                   static_cast<std::int64_t>(left.size() - done)));
        synth_.render(left.subspan(done, frames), right.subspan(done, frames));
        done += frames;
        rendered_ += static_cast<std::int64_t>(frames);
    }
}

// Renders the tail in blocks of its own and copies from them, keeping what does not fit for the
// next call. Silence is thus judged over the same blocks whatever size of buffer the caller
// brings.
std::size_t ProgressionRender::render_tail(std::span<float> left, std::span<float> right) {
    std::size_t done = 0;
    while (done < left.size() && !ended_) {
        if (tail_given_ == tail_left_.size()) {
            // The last block has been handed out in full here, so rendered_ agrees with what the
            // synthesizer has produced.
            const std::int64_t left_of_tail = most_frames() - rendered_;
            if (left_of_tail <= 0) {
                ended_ = true;
                break;
            }
            // The last block may be shorter, so that the total never passes most_frames().
            const auto block =
                static_cast<std::size_t>(std::min<std::int64_t>(left_of_tail, TAIL_BLOCK));
            tail_left_.resize(block);
            tail_right_.resize(block);
            synth_.render(tail_left_, tail_right_);
            // Both sides must be quiet, or a sound left on one side would be cut. The silent block
            // itself is not handed out.
            if (silent(tail_left_) && silent(tail_right_)) {
                ended_ = true;
                break;
            }
            tail_given_ = 0;
        }
        const std::size_t frames = std::min(left.size() - done, tail_left_.size() - tail_given_);
        std::copy_n(tail_left_.begin() + static_cast<std::ptrdiff_t>(tail_given_), frames,
                    left.begin() + static_cast<std::ptrdiff_t>(done));
        std::copy_n(tail_right_.begin() + static_cast<std::ptrdiff_t>(tail_given_), frames,
                    right.begin() + static_cast<std::ptrdiff_t>(done));
        tail_given_ += frames;
        done += frames;
        rendered_ += static_cast<std::int64_t>(frames);
    }
    return done;
}

RenderResult render_to_file(FluidSynthOutput& synth, const std::vector<std::vector<int>>& voiced,
                            int program, int bpm, AudioFile& file, std::stop_token stop,
                            std::atomic<double>& share_done) {
    return render_to_file(ProgressionRender(synth, voiced, program, bpm), file, std::move(stop),
                          share_done);
}

// Takes the render by value, since rendering uses it up. A stop or a failed write returns without
// calling file.finish().
RenderResult render_to_file(ProgressionRender render, AudioFile& file, std::stop_token stop,
                            std::atomic<double>& share_done) {
    // A tenth of a second of sound at a time: a stop is seen within a millisecond or so.
    constexpr std::size_t SLICE = 4096;
    const auto most = static_cast<double>(render.most_frames());
    std::vector<float> left(SLICE), right(SLICE);
    for (;;) {
        if (stop.stop_requested()) {
            return {RenderResult::Kind::stopped, {}};
        }
        const std::size_t frames = render.render(left, right);
        if (frames == 0) {
            break;
        }
        if (std::optional<QString> failure =
                file.write(std::span(left).first(frames), std::span(right).first(frames))) {
            return {RenderResult::Kind::failed, *failure};
        }
        // Measured against the longest possible tail, so it can jump to 1 from well below when the
        // sound dies away early.
        share_done.store(static_cast<double>(render.frames_rendered()) / most);
    }
    // Finishing can fail as well, so the share reaches 1 only after it has succeeded.
    if (std::optional<QString> failure = file.finish()) {
        return {RenderResult::Kind::failed, *failure};
    }
    share_done.store(1);
    return {};
}

// Gathers the problems instead of stopping at the first, so a missing library and a missing
// SoundFont are told together.
std::vector<SynthError> offline_synth_problems(const std::string& soundfont) {
    std::vector<SynthError> problems;
    try {
        // Called only for the exception it throws when FluidSynth cannot be had.
        static_cast<void>(fluidsynth());
    } catch (const SynthError& error) {
        problems.push_back(error);
    }
    // A directory at that path counts as no SoundFont too. The file's contents are not looked at.
    if (!std::filesystem::is_regular_file(soundfont)) {
        problems.emplace_back(SynthError::Kind::soundfont, "no SoundFont at " + soundfont);
    }
    return problems;
}

}  // namespace audio
