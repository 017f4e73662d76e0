// Plays 64 chords at 600 BPM on the real clock, five times, and reports how far each chord's first
// note-on lands from its ideal onset, start + k * beat_ms, and how far the last note-off drifts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "midi/playback.h"

namespace {

using std::chrono::steady_clock;

// Stamps the first note-on after every note-off run, i.e. each chord's onset, and the last off.
class OnsetRecorder final : public midi::Output {
public:
    void set_instrument(int) override {}
    void note_on(int, int) override {
        if (!in_chord_) {
            onsets.push_back(steady_clock::now());
            in_chord_ = true;
        }
    }
    void note_off(int, int) override {
        in_chord_ = false;
        last_off = steady_clock::now();
    }
    void close() override {}

    std::vector<steady_clock::time_point> onsets;
    steady_clock::time_point last_off;

private:
    bool in_chord_ = false;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

}  // namespace

int main() {
    constexpr int chords = 64;
    constexpr int bpm = 600;
    constexpr int rounds = 5;
    const std::chrono::milliseconds beat(midi::beat_ms(bpm));
    const theory::ChordList progression(chords, "Cmaj7");

    // Several rounds, since a virtual machine's host can stall any one of them.
    std::vector<double> errors_us;
    std::vector<double> round_max_us;
    std::vector<double> drifts_us;
    for (int round = 0; round < rounds; ++round) {
        OnsetRecorder recorder;
        const auto start = steady_clock::now();
        midi::play_chords(recorder, progression, bpm, "ピアノ");
        double worst = 0;
        for (std::size_t k = 0; k < recorder.onsets.size(); ++k) {
            const auto ideal = start + beat * static_cast<long>(k);
            const double error =
                std::chrono::duration<double, std::micro>(recorder.onsets[k] - ideal).count();
            errors_us.push_back(error);
            worst = std::max(worst, error);
        }
        round_max_us.push_back(worst);
        drifts_us.push_back(
            std::chrono::duration<double, std::micro>(recorder.last_off - (start + beat * chords))
                .count());
    }
    std::printf("playback_onset_error_median\t%.1f\tus\n", percentile(errors_us, 0.5));
    std::printf("playback_onset_error_p99\t%.1f\tus\n", percentile(errors_us, 0.99));
    std::printf("playback_onset_error_max\t%.1f\tus\n",
                *std::max_element(errors_us.begin(), errors_us.end()));
    std::printf("playback_onset_error_max_median_round\t%.1f\tus\n", percentile(round_max_us, 0.5));
    std::printf("playback_rounds_within_1ms\t%ld\tof 5\n",
                std::count_if(round_max_us.begin(), round_max_us.end(),
                              [](double us) { return us < 1000; }));
    std::printf("playback_drift_after_64_chords\t%.1f\tus\n", percentile(drifts_us, 0.5));
    return 0;
}
