// Plays 16 chords of two beats as an arpeggio at 600 BPM (an eighth every 50 ms) on the real
// clock, five times, and reports how far every note-on lands from its time on the timeline
// (start + its computed time), and how far the last note-off drifts from the end.
#include "bench/bound.h"
#include "bench/timing.h"
#include "midi/playback.h"
#include "theory/timeline.h"

namespace {

// Stamps every note on, and the last note off.
class EventStamps final : public midi::Output {
public:
    void set_instrument(int) override {}
    void note_on(int, int) override { ons.push_back(bench::Clock::now()); }
    void note_off(int, int) override { last_off = bench::Clock::now(); }
    void channel_note_on(int, int, int) override { ons.push_back(bench::Clock::now()); }
    void channel_note_off(int, int, int) override { last_off = bench::Clock::now(); }
    void channel_set_instrument(int, int) override {}
    void control_change(int, int) override {}
    void pitch_bend(int) override {}
    void close() override {}

    // Note-ons from both the plain and the channel calls go into one list in arrival order, since
    // main matches them to the timeline by index.
    std::vector<bench::Clock::time_point> ons;
    // Each note-off overwrites this, so once the performance returns it holds the final one.
    bench::Clock::time_point last_off;
};

}  // namespace

int main() {
    const bench::Bound bound("pattern_onsets", std::chrono::minutes(10));
    constexpr int bpm = 600;
    theory::SheetChords chords(16, theory::generated_chord("Cmaj7"));
    for (theory::SheetChord& chord : chords) {
        // A half beat at 600 BPM is 50 ms, so each chord lasts 200 ms and the 16 take 3.2 s.
        chord.half_beats = 4;
    }
    midi::Score score{chords};
    score.pattern = theory::Pattern::arpeggio;
    // The due times are computed apart from the performance, so chords, pattern and tempo must
    // match those given to perform, or the errors would compare two different pieces.
    const theory::Timeline line =
        theory::timeline(chords, {.pattern = theory::Pattern::arpeggio, .bpm = bpm});
    std::vector<std::int64_t> due_ms;
    for (const theory::NoteEvent& event : line.events) {
        if (event.on) {
            due_ms.push_back(event.at_ms);
        }
    }
    // errors_us pools the notes of all rounds; the other two gain one value a round.
    std::vector<double> errors_us, round_max_us, drifts_us;
    const std::atomic<bool> once{false};
    for (int round = 0; round < 5; ++round) {
        EventStamps stamps;
        // Read before perform is called, so any time it spends before the first note counts as
        // lateness.
        const auto start = bench::Clock::now();
        midi::perform(stamps, {score, bpm, "ピアノ"}, once);
        double worst = 0;
        for (std::size_t k = 0; k < stamps.ons.size() && k < due_ms.size(); ++k) {
            // Positive when late: a note due at 150 ms and stamped at 150.2 ms gives 200.
            const double error =
                bench::micros(stamps.ons[k] - (start + std::chrono::milliseconds(due_ms[k])));
            errors_us.push_back(error);
            worst = std::max(worst, error);
        }
        round_max_us.push_back(worst);
        drifts_us.push_back(
            bench::micros(stamps.last_off - (start + std::chrono::milliseconds(line.end_ms))));
    }
    std::printf("pattern_onset_error_median\t%.1f\tus\n", bench::percentile(errors_us, 0.5));
    std::printf("pattern_onset_error_p99\t%.1f\tus\n", bench::percentile(errors_us, 0.99));
    // With five rounds the median is the third smallest maximum, so one stalled round cannot set
    // it.
    std::printf("pattern_onset_error_max_median_round\t%.1f\tus\n",
                bench::percentile(round_max_us, 0.5));
    std::printf("pattern_rounds_within_1ms\t%ld\tof %zu\n",
                std::count_if(round_max_us.begin(), round_max_us.end(),
                              [](double us) { return us < 1000; }),
                round_max_us.size());
    std::printf("pattern_drift_after_%zu_notes\t%.1f\tus\n", due_ms.size(),
                bench::percentile(drifts_us, 0.5));
    return 0;
}
