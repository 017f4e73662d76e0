// Performing a progression: a chord alone, a start from any chord, looping on one grid, and
// waking late.
#include <gtest/gtest.h>

#include "support/lead_sheets.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/recording_output.h"
#include "midi/playback.h"
#include "midi/shared_output.h"
#include "support/recorded_playback.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::Recorded;

const theory::SheetChords c_g_am_f = support::generated("C G Am F");

TEST(Perform, AChordAloneSendsTheProgramThenItsNotesForOneBeatAndNothingElse) {
    Recorded r;
    const std::atomic<bool> loop{true};  // a chord alone never goes round
    std::vector<std::size_t> started;
    midi::perform(r.output, {{c_g_am_f}, 120, "ギター", 2, true}, loop, r.clock, {},
                  [&](const midi::ChordSounding& chord) {
                      const std::size_t k = chord.index;
                      started.push_back(k);
                  });
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{program(24), on(69, 100), on(72, 100), on(76, 100),
                                 off(69, 100, 500), off(72, 100, 500), off(76, 100, 500)}));
    EXPECT_EQ(started, (std::vector<std::size_t>{2}));
}

TEST(Perform, StartsFromAnyChordOnAGridOfItsOwn) {
    Recorded r;
    const std::atomic<bool> loop{false};
    std::vector<std::size_t> started;
    midi::perform(r.output, {{c_g_am_f}, 120, "ピアノ", 2, false}, loop, r.clock, {},
                  [&](const midi::ChordSounding& chord) {
                      const std::size_t k = chord.index;
                      started.push_back(k);
                  });
    EXPECT_EQ(started, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(r.out.sent[1], on(69, 100, 0));  // Am at once
    EXPECT_EQ(r.out.sent.back(), off(72, 100, 1000));
}

TEST(Perform, LoopsOnOneGridSoThePassesNeverDriftHoweverSlowTheSends) {
    doubles::FakeClock clock;
    // Each message costs 7 ms of the beat; chord k of pass p must still start at
    // start + (2p + k) * 500 ms, with each chord's offs and the next chord's ons back to back.
    struct Stamped {
        doubles::Kind kind;
        int note;
        std::chrono::steady_clock::time_point at;
    };
    class SlowOutput final : public midi::Output {
    public:
        explicit SlowOutput(doubles::FakeClock& c) : clock(c) {}
        void set_instrument(int) override {}
        void note_on(int note, int) override { send(doubles::Kind::on, note); }
        void note_off(int note, int) override { send(doubles::Kind::off, note); }
        void channel_note_on(int, int note, int) override { send(doubles::Kind::on, note); }
        void channel_note_off(int, int note, int) override { send(doubles::Kind::off, note); }
        void channel_set_instrument(int, int) override {}
        void control_change(int, int) override {}
        void pitch_bend(int) override {}
        void close() override {}
        std::vector<Stamped> sent;

    private:
        void send(doubles::Kind kind, int note) {
            sent.push_back({kind, note, clock.now()});
            clock.advance(std::chrono::milliseconds(7));
        }
        doubles::FakeClock& clock;
    } slow(clock);

    std::atomic<bool> loop{true};
    std::vector<std::size_t> started;
    const auto start = clock.now();
    midi::perform(slow, {{support::generated("C F")}, 120, "ピアノ"}, loop, clock, {},
                  [&](const midi::ChordSounding& chord) {
                      const std::size_t k = chord.index;
                      started.push_back(k);
                      if (started.size() == 6) {
                          loop = false;  // the third pass is the last
                      }
                  });
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 0, 1, 0, 1}));
    const auto deadlines = clock.deadlines();
    ASSERT_EQ(deadlines.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(deadlines[k] - start, std::chrono::milliseconds(500 * (k + 1))) << k;
    }
    // At every boundary, the pass's last chord ends and the first starts again in one go: the
    // three offs, then the three ons, with no wait between.
    std::size_t boundaries = 0;
    for (std::size_t i = 0; i + 3 < slow.sent.size(); ++i) {
        if (slow.sent[i].note == 65 && slow.sent[i].kind == doubles::Kind::off) {
            EXPECT_EQ(slow.sent[i + 3].kind, doubles::Kind::on);
            EXPECT_EQ(slow.sent[i + 3].note, 60);
            EXPECT_EQ(slow.sent[i + 3].at - slow.sent[i].at, std::chrono::milliseconds(21));
            ++boundaries;
        }
    }
    EXPECT_EQ(boundaries, 2u);
}

TEST(Perform, WokenMoreThanABeatLateItSkipsTheChordsMissedAndGoesOnFromTheOneDueNow) {
    // 600 BPM, looped; the process is stopped for 1.5 s while the third chord sounds (Ctrl+Z and
    // fg, a laptop's lid).
    doubles::FakeClock clock;
    std::atomic<bool> loop{true};
    const auto start = clock.now();
    std::vector<std::pair<std::size_t, long long>> started;  // chord, and when, in ms
    midi::SharedOutput nowhere;
    midi::perform(
        nowhere, {{support::generated("C F G Am")}, 600, "ピアノ"}, loop, clock, {},
        [&](const midi::ChordSounding& chord) {
            const std::size_t k = chord.index;
            started.emplace_back(
                k,
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
            if (started.size() == 3) {
                clock.advance(std::chrono::milliseconds(1500));
            }
            if (started.size() == 6) {
                loop = false;
            }
        });
    // G's beat ended at 300 ms and it woke at 1700: fourteen chords' time has passed. The one
    // due now is F (the seventeenth), and the rest follow it a beat apart, not all at once.
    EXPECT_EQ(started, (std::vector<std::pair<std::size_t, long long>>{
                           {0, 0}, {1, 100}, {2, 200}, {1, 1700}, {2, 1800}, {3, 1900}}));

    // Late by less than a beat, it keeps to the grid it had.
    started.clear();
    std::size_t chords = 0;
    const auto again = clock.now();
    midi::perform(
        nowhere, {{support::generated("C F G")}, 600, "ピアノ"}, loop, clock, {},
        [&](const midi::ChordSounding& chord) {
            const std::size_t k = chord.index;
            started.emplace_back(
                k,
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - again).count());
            if (++chords == 1) {
                clock.advance(std::chrono::milliseconds(190));
            }
        });
    EXPECT_EQ(started,
              (std::vector<std::pair<std::size_t, long long>>{{0, 0}, {1, 190}, {2, 200}}));
}

TEST(Perform, LatenessShortOfAStallPlaysEveryChordAndOnlyAStallSkips) {
    // 60000 BPM is a beat of 1 ms: an ordinary wake-up 2 ms late is two beats late, yet every
    // chord is heard, catching up on the grid. Only more than a beat and more than 100 ms late
    // is a stall, after which the chords missed are skipped.
    const theory::SheetChords chords = support::generated("C Dm Em F G Am Bdim C");
    struct Case {
        int bpm;
        int late_ms;
        bool every_chord;  // late after each chord, or only after the first
        std::vector<std::size_t> heard;
    };
    const Case cases[] = {
        {60000, 2, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {1200, 90, false, {0, 1, 2, 3, 4, 5, 6, 7}},  // 40 ms past a beat of 50: busy
        {1200, 150, false, {0, 4, 5, 6, 7}},          // the end of the first beat + 150 ms
    };
    for (const Case& c : cases) {
        doubles::FakeClock clock;
        std::atomic<bool> once{false};
        std::vector<std::size_t> heard;
        midi::SharedOutput nowhere;
        midi::perform(nowhere, {{chords}, c.bpm, "ピアノ"}, once, clock, {},
                      [&](const midi::ChordSounding& chord) {
                          heard.push_back(chord.index);
                          if (c.every_chord || heard.size() == 1) {
                              // woken this late at the chord's end
                              clock.advance(std::chrono::milliseconds(60000 / c.bpm + c.late_ms));
                          }
                      });
        EXPECT_EQ(heard, c.heard) << c.bpm << " BPM, " << c.late_ms << " ms late";
    }
}

// The messages on the drum channel: each click's note and when it went on.
std::vector<std::pair<long long, int>> clicks(const std::vector<Sent>& sent) {
    std::vector<std::pair<long long, int>> heard;
    for (const Sent& s : sent) {
        if (s.kind == doubles::Kind::on && s.channel == theory::CLICK_CHANNEL) {
            heard.emplace_back(s.at_ms, s.data1);
        }
    }
    return heard;
}

TEST(Perform, CountsInABarThenClicksEveryBeatWhileTheChordsPlayTheirPattern) {
    // 4/4 at 120: C for four beats, F and G for two, as bass and chord, with a count-in.
    Recorded r;
    const std::atomic<bool> once{false};
    std::vector<std::pair<std::size_t, long long>> started;
    midi::Score score{support::lasting("C F G", {8, 4, 4})};
    score.pattern = theory::Pattern::bass_and_chord;
    score.metronome = true;
    midi::Performance performance{score, 120, "ピアノ"};
    performance.count_in = true;
    EXPECT_TRUE(midi::perform(r.output, performance, once, r.clock, {},
                              [&](const midi::ChordSounding& chord) {
                                  started.emplace_back(chord.index, r.out.sent.back().at_ms);
                              }));
    // The highlight waits for the first chord, after the bar of clicks.
    EXPECT_EQ(started,
              (std::vector<std::pair<std::size_t, long long>>{{0, 2000}, {1, 4000}, {2, 5000}}));
    std::vector<std::pair<long long, int>> expected;
    for (int beat = 0; beat < 12; ++beat) {
        expected.emplace_back(beat * 500, beat % 4 == 0 ? 76 : 77);
    }
    EXPECT_EQ(clicks(r.out.sent), expected);
    // C's bass alone on its first beat, the rest on each later one, all on the first channel.
    EXPECT_EQ(std::ranges::count(r.out.sent, on(60, 100, 2000)), 1);
    EXPECT_EQ(std::ranges::count(r.out.sent, on(64, 100, 2000)), 0);
    EXPECT_EQ(std::ranges::count_if(r.out.sent,
                                    [](const Sent& s) {
                                        return s.kind == doubles::Kind::on && s.channel == 0 &&
                                               s.at_ms == 2500;
                                    }),
              2);
    // Every note ended, the clicks a thirty-second of a beat after they began.
    EXPECT_EQ(r.out.sent.back().kind, doubles::Kind::off);
    EXPECT_NE(std::ranges::find(r.out.sent, doubles::off_channel(9, 76, 100, 15)),
              r.out.sent.end());
}

TEST(Perform, ALoopGoesOnCountingBarsAndPlayingOnFromAChordKeepsItsPlaceInTheBar) {
    // 3/4 with two beats a pass: the accent falls on every third beat across the passes.
    Recorded r;
    std::atomic<bool> loop{true};
    midi::Score score{support::generated("C F")};
    score.meter = theory::Meter::three_four;
    score.metronome = true;
    int chords = 0;
    midi::perform(r.output, {score, 120, "ピアノ"}, loop, r.clock, {},
                  [&](const midi::ChordSounding&) {
                      if (++chords == 6) {
                          loop = false;
                      }
                  });
    EXPECT_EQ(clicks(r.out.sent),
              (std::vector<std::pair<long long, int>>{
                  {0, 76}, {500, 77}, {1000, 77}, {1500, 76}, {2000, 77}, {2500, 77}}));

    // Played on from G, the fourth beat of a 4/4 bar after a chord of three, it clicks the beat
    // it is on, and the bar line after it.
    Recorded on_from;
    const std::atomic<bool> once{false};
    midi::Score four{support::lasting("C G C", {6, 2, 2})};
    four.metronome = true;
    midi::perform(on_from.output, {four, 120, "ピアノ", 1}, once, on_from.clock);
    EXPECT_EQ(clicks(on_from.out.sent),
              (std::vector<std::pair<long long, int>>{{0, 77}, {500, 76}}));
}

TEST(Perform, AnArpeggioKeepsToItsGridAndAChordAloneLastsItsLengthWithoutClicks) {
    // 600 BPM: an eighth every 50 ms, each computed from the start.
    Recorded r;
    const std::atomic<bool> once{false};
    midi::Score score{support::lasting("C G", {4, 2})};
    score.pattern = theory::Pattern::arpeggio;
    score.metronome = true;
    midi::perform(r.output, {score, 600, "ピアノ"}, once, r.clock);
    std::vector<std::pair<long long, int>> notes;
    for (const Sent& s : r.out.sent) {
        if (s.kind == doubles::Kind::on && s.channel == 0) {
            notes.emplace_back(s.at_ms, s.data1);
        }
    }
    // G, a beat for three notes, sounds them all within it.
    EXPECT_EQ(notes,
              (std::vector<std::pair<long long, int>>{
                  {0, 60}, {50, 64}, {100, 67}, {150, 60}, {200, 67}, {233, 71}, {266, 74}}));

    // G alone: its beat, its pattern, every note held to its end, no click.
    Recorded alone;
    midi::perform(alone.output, {score, 600, "ピアノ", 1, true}, once, alone.clock);
    EXPECT_EQ(alone.out.sent,
              (std::vector<Sent>{program(0), on(67, 100), on(71, 100, 33), on(74, 100, 66),
                                 off(67, 100, 100), off(71, 100, 100), off(74, 100, 100)}));
}

TEST(Perform, AStopEndsTheClickSoundingWithTheChord) {
    // Stopped as the second beat's click and the chord's later notes sound: every note still on
    // ends at once, the click's on the drum channel, and nothing else is sent.
    Recorded r;
    std::stop_source stop;
    midi::Score score{support::lasting("C", {8})};
    score.pattern = theory::Pattern::strum;
    score.metronome = true;
    midi::perform(r.output, {score, 60, "ピアノ"}, std::atomic<bool>{false}, r.clock,
                  stop.get_token(), [&](const midi::ChordSounding&) { stop.request_stop(); });
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{program(0), on(60, 100), doubles::on_channel(9, 76, 100),
                                 off(60, 100), doubles::off_channel(9, 76, 100)}));
}

}  // namespace
