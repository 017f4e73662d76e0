// The instrument table, and playing chords and notes: one beat each on a grid no slow send moves,
// the instrument first, tempos out of range, and a stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <utility>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/recording_output.h"
#include "midi/instruments.h"
#include "midi/playback.h"
#include "support/recorded_playback.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::Recorded;

// A name the table does not hold gives program 0, which is also the piano's own number, so the
// result alone does not tell a caller whether the name was found.
TEST(Instruments, LookUpProgramsAndFallBackToPiano) {
    EXPECT_EQ(midi::instrument_program("ピアノ"), 0);
    EXPECT_EQ(midi::instrument_program("オルガン"), 16);
    EXPECT_EQ(midi::instrument_program("ギター"), 24);
    EXPECT_EQ(midi::instrument_program("フルート"), 73);
    EXPECT_EQ(midi::instrument_program("チェンバロ"), 0);
    EXPECT_EQ(midi::instrument_program(""), 0);
    EXPECT_EQ(midi::INSTRUMENTS[1].name, "エレクトリックピアノ");
}

// ---- playback ---------------------------------------------------------------------------------

TEST(BeatLength, DropsTheFraction) {
    // A beat is 60000 / bpm in whole milliseconds, cut rather than rounded: 90 gives 666 (from
    // 666.67) and 7 gives 8571 (from 8571.43). From 60001 up the quotient is 0, and a tempo of
    // zero or below must also give 0 instead of being divided by.
    const std::vector<std::pair<int, int>> cases{{90, 666},  {120, 500}, {60, 1000}, {7, 8571},
                                                 {60000, 1}, {60001, 0}, {0, 0},     {-5, 0}};
    for (auto [bpm, ms] : cases) {
        EXPECT_EQ(midi::beat_ms(bpm), ms) << bpm;
    }
}

TEST(PlayChords, PlaysEachChordForOneBeatBackToBack) {
    Recorded r;
    midi::play_chords(r.output, {"C", "G"}, 120, "ピアノ", r.clock);
    // The third argument of on and off is the clock time in milliseconds, 0 when left out. At 500
    // the note offs of C must come before the note ons of G: both chords hold note 67, and the
    // opposite order would cut off the new 67 at once.
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{program(0), on(60, 100), on(64, 100), on(67, 100),
                                 off(60, 100, 500), off(64, 100, 500), off(67, 100, 500),
                                 on(67, 100, 500), on(71, 100, 500), on(74, 100, 500),
                                 off(67, 100, 1000), off(71, 100, 1000), off(74, 100, 1000)}));
}

TEST(PlayChords, SendsTheInstrumentOnEveryPlay) {
    Recorded r;
    midi::play_chords(r.output, {}, 90, "ギター", r.clock);
    midi::play_chords(r.output, {}, 90, "ギター", r.clock);
    // Even with no chords to play, the program is sent, and an unknown name sends the fallback 0
    // rather than leaving the earlier 24 in force.
    midi::play_chords(r.output, {}, 90, "未知", r.clock);
    EXPECT_EQ(r.out.sent, (std::vector<Sent>{program(24), program(24), program(0)}));
}

TEST(PlayChords, SwitchesAllFiveNotesOfANinth) {
    Recorded r;
    midi::play_chords(r.output, {"Dm9"}, 60, "ピアノ", r.clock);
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{program(0), on(62, 100), on(66, 100), on(69, 100), on(72, 100),
                                 on(76, 100), off(62, 100, 1000), off(66, 100, 1000),
                                 off(69, 100, 1000), off(72, 100, 1000), off(76, 100, 1000)}));
}

TEST(PlayChords, KeepsToTheScheduleHoweverSlowTheSends) {
    doubles::FakeClock clock;
    // Each note sent costs 7 ms of the beat; the deadlines must still be start + k * 666 ms.
    class SlowOutput final : public midi::Output {
    public:
        // The output holds the same clock that the player waits on, so time spent sending is time
        // the player sees pass.
        explicit SlowOutput(doubles::FakeClock& c) : clock(c) {}
        void set_instrument(int) override {}
        void note_on(int, int) override { send(); }
        void note_off(int, int) override { send(); }
        void channel_note_on(int, int, int) override { send(); }
        void channel_note_off(int, int, int) override { send(); }
        void channel_set_instrument(int, int) override { send(); }
        void control_change(int, int) override {}
        void pitch_bend(int) override {}
        void close() override {}

    private:
        // A triad takes three note ons and three note offs, so 6 * 7 = 42 ms go by in each beat.
        // Were each wait counted from the moment the sends were done, the schedule would slip by
        // about that much with every chord.
        void send() { clock.advance(std::chrono::milliseconds(7)); }
        doubles::FakeClock& clock;
    } slow(clock);

    // set_instrument leaves this clock alone, so the time read here still holds when the first
    // chord begins.
    const auto start = clock.now();
    midi::play_chords(slow, theory::ChordList(12, "C"), 90, "ピアノ", clock);
    const auto deadlines = clock.deadlines();
    // This has to be an ASSERT, because the loop below indexes twelve deadlines.
    ASSERT_EQ(deadlines.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) {
        // The grid is made of whole 666 ms beats, so the last deadline is 12 * 666 = 7992 ms after
        // the start, not the 8000 that an uncut beat would give.
        EXPECT_EQ(deadlines[k] - start, std::chrono::milliseconds(666 * (k + 1))) << k;
    }
}

TEST(PlayChords, ATempoOfZeroOrBelowPlaysNoNotesAndNeverWaits) {
    for (int bpm : {0, -1, -120}) {
        Recorded r;
        midi::play_chords(r.output, {"C", "G"}, bpm, "オルガン", r.clock);
        // The instrument goes out before the tempo matters, so program 16 is the one thing
        // recorded.
        EXPECT_EQ(r.out.sent, (std::vector<Sent>{program(16)})) << bpm;
        EXPECT_TRUE(r.clock.deadlines().empty());
    }
}

TEST(PlayChords, ATempoAboveSixtyThousandSwitchesEachChordOffAtOnce) {
    Recorded r;
    // 60000 / 70000 is 0 in whole milliseconds, yet the chords are still sent, unlike with a tempo
    // of zero or below: one program and two triads of six events make 13.
    midi::play_chords(r.output, {"C", "F"}, 70000, "ピアノ", r.clock);
    ASSERT_EQ(r.out.sent.size(), 13u);
    for (const Sent& s : r.out.sent) {
        EXPECT_EQ(s.at_ms, 0);
    }
    // Index 0 is the program and index 1 is on(60). With a beat of some length, index 2 would be
    // on(64), as the whole chord starts before any of it ends.
    EXPECT_EQ(r.out.sent[2], off(60, 100));  // each note ends as soon as it starts
}

TEST(PlayChords, AStopEndsTheSoundingChordAndNothingMoreIsSent) {
    Recorded r;
    std::stop_source stop;
    std::vector<std::size_t> started;
    const bool finished =
        midi::play_chords(r.output, {"C", "F", "G"}, 60, "ピアノ", r.clock, stop.get_token(),
                          [&](const midi::ChordSounding& chord) {
                              const std::size_t k = chord.index;
                              started.push_back(k);
                              if (k == 1) {
                                  // The request comes from inside the player's own callback, so
                                  // the wait for this chord must end without moving the clock: the
                                  // note offs below carry 1000, not 2000.
                                  stop.request_stop();  // F is sounding
                              }
                          });
    EXPECT_FALSE(finished);
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(std::vector<Sent>(r.out.sent.end() - 6, r.out.sent.end()),
              (std::vector<Sent>{on(65, 100, 1000), on(69, 100, 1000), on(72, 100, 1000),
                                 off(65, 100, 1000), off(69, 100, 1000), off(72, 100, 1000)}));
    // One program, six events for C and six for F; G adds none.
    EXPECT_EQ(r.out.sent.size(), 13u);

    // Stopped before it begins, it sends nothing at all.
    Recorded early;
    // The token comes from the source already stopped above, so even the program is held back.
    EXPECT_FALSE(
        midi::play_chords(early.output, {"C"}, 60, "ピアノ", early.clock, stop.get_token()));
    EXPECT_TRUE(early.out.sent.empty());
}

// Forwards to another output and runs a hook after each note off it passes on.
class AfterNoteOff final : public midi::Output {
public:
    // The wrapped output is kept by reference and must outlive this object, while the hook is
    // moved in and owned.
    AfterNoteOff(midi::Output& to, std::function<void(int note)> hook)
        : to_(to), hook_(std::move(hook)) {}
    void set_instrument(int program) override { to_.set_instrument(program); }
    void note_on(int note, int velocity) override { to_.note_on(note, velocity); }
    void note_off(int note, int velocity) override {
        to_.note_off(note, velocity);
        // The hook runs after the note off has been passed on, so whatever it triggers finds that
        // note already ended in the recording. channel_note_off does not run it.
        hook_(note);
    }
    void channel_note_on(int channel, int note, int velocity) override {
        to_.channel_note_on(channel, note, velocity);
    }
    void channel_note_off(int channel, int note, int velocity) override {
        to_.channel_note_off(channel, note, velocity);
    }
    void channel_set_instrument(int channel, int program) override {
        to_.channel_set_instrument(channel, program);
    }
    void control_change(int controller, int value) override {
        to_.control_change(controller, value);
    }
    void pitch_bend(int value) override { to_.pitch_bend(value); }
    void close() override { to_.close(); }

private:
    midi::Output& to_;
    std::function<void(int)> hook_;
};

TEST(PlayChords, AStopBetweenTwoChordsStartsNoFurtherChord) {
    // The stop lands after C's last note off and before F's note ons: F must not blip.
    Recorded r;
    std::stop_source stop;
    AfterNoteOff output(r.output, [&](int note) {
        // C is 60, 64, 67 and its notes end in that order, so 67 marks the chord's last note off.
        // The hook runs on the playing thread, which puts the stop exactly between the two chords
        // with no race.
        if (note == 67) {
            stop.request_stop();
        }
    });
    EXPECT_FALSE(
        midi::play_chords(output, {"C", "F", "G"}, 60, "ピアノ", r.clock, stop.get_token()));
    EXPECT_EQ(r.out.sent.back(), off(67, 100, 1000));
    // One program, three note ons and three note offs.
    EXPECT_EQ(r.out.sent.size(), 7u);
}

TEST(PlayNotes, HoldsTheNotesForTheDuration) {
    Recorded r;
    const std::vector<int> notes{60, 64};
    // Here the length is given directly in milliseconds, 250, with velocity 90 before it. No
    // program is sent, so the notes sound with whatever instrument is already set.
    midi::play_notes(r.output, notes, 90, 250, r.clock);
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{on(60, 90), on(64, 90), off(60, 90, 250), off(64, 90, 250)}));
}

}  // namespace
