// Plays a four-chord progression round and round at 600 BPM on the real clock, sixteen passes,
// five times, and reports how far each chord's first note-on lands from its ideal onset,
// start + (p * 4 + k) * beat_ms, at the loop's boundary (the first chord of each later pass)
// against the chords within a pass.
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "bench/bound.h"
#include "bench/timing.h"
#include "midi/playback.h"

int main() {
    const bench::Bound bound("loop_onsets", std::chrono::minutes(10));
    constexpr int bpm = 600;
    constexpr std::size_t chords_per_pass = 4;
    constexpr std::size_t passes = 16;
    const std::chrono::milliseconds beat(midi::beat_ms(bpm));
    std::vector<double> boundary_us, within_us, round_boundary_max_us, round_within_max_us;
    for (int round = 0; round < 5; ++round) {
        bench::ChordStamps stamps;
        std::atomic<bool> loop{true};
        std::size_t played = 0;
        const auto start = bench::Clock::now();
        midi::perform(
            stamps,
            {{theory::generated_chords(theory::ChordList{"C", "G", "Am", "F"})}, bpm, "ピアノ"},
            loop, midi::steady_clock(), {}, [&](const midi::ChordSounding&) {
                if (++played == chords_per_pass * (passes - 1) + 1) {
                    loop = false;  // the last pass
                }
            });
        double boundary_max = 0, within_max = 0;
        for (std::size_t k = 0; k < stamps.onsets.size(); ++k) {
            const double error =
                bench::micros(stamps.onsets[k] - (start + beat * static_cast<long>(k)));
            if (k > 0 && k % chords_per_pass == 0) {
                boundary_us.push_back(error);
                boundary_max = std::max(boundary_max, error);
            } else {
                within_us.push_back(error);
                within_max = std::max(within_max, error);
            }
        }
        round_boundary_max_us.push_back(boundary_max);
        round_within_max_us.push_back(within_max);
    }
    std::printf("loop_boundary_onset_error_median\t%.1f\tus\n",
                bench::percentile(boundary_us, 0.5));
    std::printf("loop_boundary_onset_error_max_median_round\t%.1f\tus\n",
                bench::percentile(round_boundary_max_us, 0.5));
    std::printf("loop_boundary_onset_error_max\t%.1f\tus\n",
                *std::max_element(boundary_us.begin(), boundary_us.end()));
    std::printf("loop_within_pass_onset_error_median\t%.1f\tus\n",
                bench::percentile(within_us, 0.5));
    std::printf("loop_within_pass_onset_error_max_median_round\t%.1f\tus\n",
                bench::percentile(round_within_max_us, 0.5));
    std::printf("loop_rounds_boundary_within_1ms\t%ld\tof %zu\n",
                std::count_if(round_boundary_max_us.begin(), round_boundary_max_us.end(),
                              [](double us) { return us < 1000; }),
                round_boundary_max_us.size());
    return 0;
}
