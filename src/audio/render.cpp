#include "audio/render.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/fluidsynth_api.h"

namespace audio {
namespace {

bool silent(std::span<const float> samples) {
    return std::all_of(samples.begin(), samples.end(),
                       [](float sample) { return std::abs(sample) < SILENCE; });
}

}  // namespace

std::int64_t beat_frame(std::size_t k, int bpm, int sample_rate) {
    if (bpm <= 0) {
        return 0;
    }
    // Rounded to the nearest frame, halves up, in whole numbers.
    const auto twice = static_cast<std::int64_t>(k) * 60 * sample_rate * 2;
    return (twice + bpm) / (2 * static_cast<std::int64_t>(bpm));
}

ProgressionRender::ProgressionRender(FluidSynthOutput& synth, std::vector<std::vector<int>> voiced,
                                     int program, int bpm)
    : synth_(synth),
      voiced_(bpm > 0 ? std::move(voiced) : std::vector<std::vector<int>>{}),
      bpm_(bpm),
      rate_(synth.sample_rate()),
      chords_end_(beat_frame(voiced_.size(), bpm, rate_)) {
    synth_.set_instrument(program);
}

std::int64_t ProgressionRender::most_frames() const {
    return chords_end_ + static_cast<std::int64_t>(MAX_TAIL_SECONDS) * rate_;
}

std::size_t ProgressionRender::render(std::span<float> left, std::span<float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    std::size_t done = render_chords(left.first(frames), right.first(frames));
    if (done < frames) {
        done += render_tail(left.subspan(done, frames - done), right.subspan(done, frames - done));
    }
    return done;
}

std::size_t ProgressionRender::render_chords(std::span<float> left, std::span<float> right) {
    std::size_t done = 0;
    for (;;) {
        // Chord k's notes go off as chord k + 1's go on, and the last chord's as the chords end.
        while (next_chord_ <= voiced_.size() && beat_frame(next_chord_, bpm_, rate_) <= rendered_) {
            if (next_chord_ > 0) {
                for (int note : voiced_[next_chord_ - 1]) {
                    synth_.note_off(note, midi::CHORD_VELOCITY);
                }
            }
            if (next_chord_ < voiced_.size()) {
                for (int note : voiced_[next_chord_]) {
                    synth_.note_on(note, midi::CHORD_VELOCITY);
                }
            }
            ++next_chord_;
        }
        if (rendered_ >= chords_end_ || done == left.size()) {
            return done;
        }
        const std::int64_t until = beat_frame(next_chord_, bpm_, rate_);
        const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(
            until - rendered_, static_cast<std::int64_t>(left.size() - done)));
        synth_.render(left.subspan(done, frames), right.subspan(done, frames));
        done += frames;
        rendered_ += static_cast<std::int64_t>(frames);
    }
}

std::size_t ProgressionRender::render_tail(std::span<float> left, std::span<float> right) {
    std::size_t done = 0;
    while (done < left.size() && !ended_) {
        if (tail_given_ == tail_left_.size()) {
            const std::int64_t left_of_tail = most_frames() - rendered_;
            if (left_of_tail <= 0) {
                ended_ = true;
                break;
            }
            const auto block =
                static_cast<std::size_t>(std::min<std::int64_t>(left_of_tail, TAIL_BLOCK));
            tail_left_.resize(block);
            tail_right_.resize(block);
            synth_.render(tail_left_, tail_right_);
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

RenderResult render_to_file(FluidSynthOutput& synth, std::vector<std::vector<int>> voiced,
                            int program, int bpm, AudioFile& file, std::stop_token stop,
                            std::atomic<double>& share_done) {
    // A tenth of a second of sound at a time: a stop is seen within a millisecond or so.
    constexpr std::size_t SLICE = 4096;
    ProgressionRender render(synth, std::move(voiced), program, bpm);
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
        share_done.store(static_cast<double>(render.frames_rendered()) / most);
    }
    if (std::optional<QString> failure = file.finish()) {
        return {RenderResult::Kind::failed, *failure};
    }
    share_done.store(1);
    return {};
}

std::vector<SynthError> offline_synth_problems(const std::string& soundfont) {
    std::vector<SynthError> problems;
    try {
        static_cast<void>(fluidsynth());
    } catch (const SynthError& error) {
        problems.push_back(error);
    }
    if (!std::filesystem::is_regular_file(soundfont)) {
        problems.emplace_back(SynthError::Kind::soundfont, "no SoundFont at " + soundfont);
    }
    return problems;
}

}  // namespace audio
