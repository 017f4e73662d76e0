// Plays 64 chords at 600 BPM on the real clock, five times, and reports how far each chord's first
// note-on lands from its ideal onset, start + k * beat_ms, and how far the last note-off drifts.
#include "bench/bound.h"
#include "bench/timing.h"
#include "midi/playback.h"

int main() {
    const bench::Bound bound("playback_onsets", std::chrono::minutes(10));
    constexpr int chords = 64;
    constexpr int bpm = 600;
    bench::OnsetReport report(std::chrono::milliseconds(midi::beat_ms(bpm)), chords);
    for (int round = 0; round < 5; ++round) {
        bench::ChordStamps stamps;
        const auto start = bench::Clock::now();
        midi::play_chords(stamps, theory::ChordList(chords, "Cmaj7"), bpm, "ピアノ");
        report.add_round(start, stamps);
    }
    report.print("playback");
    return 0;
}
