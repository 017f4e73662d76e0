#pragma once

// What the benchmarks share: percentiles, resident memory, and the onsets of played chords against
// their schedule.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "midi/output.h"
#include "midi/playback.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// The process's resident memory, in MB.
[[nodiscard]] inline double resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024;
        }
    }
    return std::nan("");
}

[[nodiscard]] inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

[[nodiscard]] inline double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Stamps each chord's first note on and the last note off, at playback's velocity (the keyboard's
// notes, at another, are not chords).
class ChordStamps final : public midi::Output {
public:
    void set_instrument(int) override {}
    void note_on(int, int velocity) override {
        if (velocity == midi::CHORD_VELOCITY && !in_chord_) {
            onsets.push_back(Clock::now());
            in_chord_ = true;
        }
    }
    void note_off(int, int velocity) override {
        if (velocity == midi::CHORD_VELOCITY) {
            in_chord_ = false;
            last_off = Clock::now();
        }
    }
    // The metronome's clicks are not chords.
    void channel_note_on(int, int, int) override {}
    void channel_note_off(int, int, int) override {}
    void channel_set_instrument(int, int) override {}
    void control_change(int, int) override {}
    void pitch_bend(int) override {}
    void close() override {}

    std::vector<Clock::time_point> onsets;
    Clock::time_point last_off;

private:
    bool in_chord_ = false;
};

// Onset errors over several rounds (a virtual machine's host can stall any one of them), each
// against start + k * beat, and the drift of the last note off.
class OnsetReport {
public:
    OnsetReport(std::chrono::milliseconds beat, int chords) : beat_(beat), chords_(chords) {}

    void add_round(Clock::time_point start, const ChordStamps& stamps) {
        double worst = 0;
        for (std::size_t k = 0; k < stamps.onsets.size(); ++k) {
            const double error = micros(stamps.onsets[k] - (start + beat_ * static_cast<long>(k)));
            errors_us_.push_back(error);
            worst = std::max(worst, error);
        }
        round_max_us_.push_back(worst);
        drifts_us_.push_back(micros(stamps.last_off - (start + beat_ * chords_)));
    }

    void print(const char* prefix) const {
        std::printf("%s_onset_error_median\t%.1f\tus\n", prefix, percentile(errors_us_, 0.5));
        std::printf("%s_onset_error_p99\t%.1f\tus\n", prefix, percentile(errors_us_, 0.99));
        std::printf("%s_onset_error_max\t%.1f\tus\n", prefix,
                    *std::max_element(errors_us_.begin(), errors_us_.end()));
        std::printf("%s_onset_error_max_median_round\t%.1f\tus\n", prefix,
                    percentile(round_max_us_, 0.5));
        std::printf("%s_rounds_within_1ms\t%ld\tof %zu\n", prefix,
                    std::count_if(round_max_us_.begin(), round_max_us_.end(),
                                  [](double us) { return us < 1000; }),
                    round_max_us_.size());
        std::printf("%s_drift_after_%d_chords\t%.1f\tus\n", prefix, chords_,
                    percentile(drifts_us_, 0.5));
    }

private:
    std::chrono::milliseconds beat_;
    int chords_;
    std::vector<double> errors_us_, round_max_us_, drifts_us_;
};

}  // namespace bench
