// Performing a progression: a chord alone, a start from any chord, looping on one grid, and
// waking late.
#include <gtest/gtest.h>

#include "support/lead_sheets.h"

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

}  // namespace
