// A practice session: the keys a MIDI input holds, through the input's own handling of the pedal
// and of lost messages, judged against each chord as they change, on the input's time stamps;
// waiting on each chord, or in time with the clicks the session plays.
#include <gtest/gtest.h>

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/recording_output.h"
#include "midi/input_through.h"
#include "midi/practice.h"
#include "midi/shared_output.h"
#include "support/lead_sheets.h"

namespace {

using doubles::Kind;
using doubles::Sent;
using theory::Mark;
using namespace std::chrono_literals;

using Times = std::vector<std::optional<std::int64_t>>;
using Marks = std::vector<Mark>;

// A session fed by an input through, as in the program; what it plays is recorded.
struct Session {
    explicit Session(doubles::FakeClock::Mode mode = doubles::FakeClock::Mode::free_running)
        : clock(mode) {
        through.listen([this](const std::bitset<128>& keys, midi::Clock::time_point at) {
            practice.keys_changed(midi::KeySource::input, keys, at);
        });
    }
    ~Session() { practice.stop(); }

    doubles::FakeClock clock;
    const midi::Clock::time_point t0 = clock.now();
    doubles::Recording played;  // by the session
    doubles::RecordingOutput player{played, clock};
    doubles::Recording passed;  // through from the input
    midi::SharedOutput output{std::make_unique<doubles::RecordingOutput>(passed)};
    midi::InputThrough through{output, {}};
    std::mutex mutex;
    std::condition_variable changed;
    midi::Practice practice{player, clock, [this] {
                                const std::lock_guard lock(mutex);
                                changed.notify_all();
                            }};

    // Input messages, each at `ms` after t0.
    void at(std::int64_t ms, std::initializer_list<std::array<int, 3>> messages) {
        for (const auto& m : messages) {
            through.receive({static_cast<std::uint8_t>(m[0]), static_cast<std::uint8_t>(m[1]),
                             static_cast<std::uint8_t>(m[2]), t0 + std::chrono::milliseconds(ms)});
        }
    }
    void start(std::string_view chords, midi::PracticeMode mode, midi::PracticeRun run = {}) {
        run.score.chords = support::typed(chords);
        run.mode = mode;
        run.bpm = run.bpm > 0 ? run.bpm : 120;
        practice.start(std::move(run));
    }
    [[nodiscard]] midi::PracticeState state() const { return practice.state(); }
};

std::array<int, 3> down(int note) {
    return {0x90, note, 100};
}
std::array<int, 3> up(int note) {
    return {0x80, note, 0};
}

TEST(PracticeWaiting, TimesEachChangeAndMarksAChordPlayedAfterAWrongOne) {
    Session s;
    s.start("C Am F G", midi::PracticeMode::wait);
    EXPECT_EQ(s.state().target, 0U);
    s.at(400, {down(60), down(64)});
    EXPECT_EQ(s.state().target, 0U) << "two notes are not the chord";
    s.at(500, {down(67)});
    EXPECT_EQ(s.state().target, 1U);
    // To Am as hands do it: A down before G comes up is no wrong chord.
    s.at(900, {down(69)});
    s.at(1000, {up(67)});
    EXPECT_EQ(s.state().target, 2U);
    // A wrong chord on the way to F.
    s.at(1500, {up(60), up(64), up(69), down(67), down(71), down(74)});
    s.at(3000, {up(67), up(71), up(74)});
    s.at(3900, {down(53), down(69), down(72)});
    s.at(4000, {up(53), up(69), up(72)});
    s.at(4600, {down(43), down(59), down(62), down(67)});  // doubled, any octave
    const midi::PracticeState state = s.state();
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.target, std::nullopt);
    EXPECT_EQ(state.marks, (Marks{Mark::good, Mark::good, Mark::fair, Mark::good}));
    EXPECT_EQ(state.change_ms, (Times{std::nullopt, 500, 2900, 700}));
    EXPECT_EQ(theory::slowest_change(state.change_ms), 2U);
    EXPECT_TRUE(s.played.sent.empty()) << "waiting plays nothing";
}

TEST(PracticeWaiting, KeysHeldBeforeAChordCountTowardItButThePedalsDoNot) {
    Session s;
    s.at(0, {down(60), down(64)});
    s.start("C F", midi::PracticeMode::wait);
    s.at(100, {down(67)});
    EXPECT_EQ(s.state().target, 1U) << "C and E held from before, G added";
    // With the pedal down, keys let go still sound but are not held.
    s.at(200, {{0xB0, 64, 127}, up(60), up(64), up(67)});
    EXPECT_FALSE(s.through.sounding().empty());
    EXPECT_TRUE(s.state().held.none());
    s.at(300, {down(65)});
    s.at(400, {down(69)});
    EXPECT_EQ(s.state().target, 1U) << "C sustained by the pedal must not complete F";
    s.at(500, {down(72)});
    EXPECT_FALSE(s.state().running);
    EXPECT_EQ(s.state().change_ms, (Times{std::nullopt, 400}));
}

TEST(PracticeWaiting, TheFirstChordHeldAsTheRunStartsIsPlayed) {
    Session s;
    s.at(0, {down(57), down(60), down(64)});
    s.start("Am C", midi::PracticeMode::wait);
    EXPECT_EQ(s.state().target, 1U);
    EXPECT_EQ(s.state().marks, (Marks{Mark::good, Mark::none}));
}

TEST(PracticeWaiting, KeysWhoseNoteOffWasLostAreNotHeldAnyMore) {
    Session s;
    s.start("C", midi::PracticeMode::wait);
    s.at(100, {down(60), down(64)});
    s.through.lost();  // their note offs were among what overflowed
    EXPECT_TRUE(s.state().held.none());
    s.at(200, {down(67)});
    EXPECT_TRUE(s.state().running) << "a phantom C and E completed the chord";
    s.at(300, {down(60), down(64)});
    EXPECT_FALSE(s.state().running);
}

TEST(PracticeWaiting, TheWeakSpotLoopsItsTwoChordsUntilStopped) {
    Session s;
    midi::PracticeRun run;
    run.first = 1;
    run.count = 2;
    run.loop = true;
    s.start("C Am F G", midi::PracticeMode::wait, run);
    const auto play = [&](std::int64_t ms, std::initializer_list<int> notes) {
        for (int note : notes) {
            s.at(ms, {down(note)});
        }
        for (int note : notes) {
            s.at(ms + 50, {up(note)});
        }
    };
    EXPECT_EQ(s.state().target, 1U);
    play(100, {57, 60, 64});
    play(900, {53, 57, 60});
    EXPECT_EQ(s.state().target, 1U) << "round again";
    play(1500, {57, 60, 64});
    EXPECT_EQ(s.state().target, 2U);
    EXPECT_TRUE(s.state().running);
    // A new pass: the last one's marks and times went as it began.
    EXPECT_EQ(s.state().change_ms, (Times{std::nullopt, 600, std::nullopt, std::nullopt}));
    s.practice.stop();
    EXPECT_FALSE(s.state().running);
    EXPECT_EQ(s.state().marks, (Marks{Mark::none, Mark::good, Mark::none, Mark::none}));
}

// A tempo run stepped wait by wait on a gated clock; before each wait ends, the keys due by then
// are played, as a learner plays them while the clicks go on.
struct Timed {
    std::int64_t ms;  // from the run's first click
    std::vector<std::array<int, 3>> messages;
};

// Steps until the run ends, or until its next wait lies past `until` ms.
void run_in_time(Session& s, const std::vector<Timed>& script,
                 std::optional<std::int64_t> until = std::nullopt) {
    const midi::Clock::time_point first_click = s.t0 + 100ms;  // the session's lead
    std::size_t next = 0;
    for (int step = 0; step < 1000 && s.state().running; ++step) {
        const std::optional<midi::Clock::time_point> wait = s.clock.next_wait(100ms);
        if (!wait) {
            continue;  // the run is finishing
        }
        if (until && *wait > first_click + std::chrono::milliseconds(*until)) {
            return;
        }
        for (; next < script.size() &&
               first_click + std::chrono::milliseconds(script[next].ms) <= *wait;
             ++next) {
            for (const auto& m : script[next].messages) {
                s.through.receive({static_cast<std::uint8_t>(m[0]), static_cast<std::uint8_t>(m[1]),
                                   static_cast<std::uint8_t>(m[2]),
                                   first_click + std::chrono::milliseconds(script[next].ms)});
            }
        }
        ASSERT_TRUE(s.clock.advance_to_next_wait(10s));
    }
    EXPECT_FALSE(s.state().running);
}

TEST(PracticeInTime, MarksEachChordByWhenItWasCompleteAroundItsStart) {
    Session s(doubles::FakeClock::Mode::gated);
    midi::PracticeRun run;
    run.sound_chords = true;
    s.start("C Am F G", midi::PracticeMode::tempo, run);
    // 120 BPM: a bar of clicks, then a beat each from 2000 ms; 125 ms either side is in time.
    run_in_time(s, {
                       {2125, {down(60), down(64), down(67)}},  // C at the window's end
                       {2400, {up(67)}},                        //
                       {2626, {down(69)}},                      // Am a millisecond late
                       {2800, {up(60), up(64), up(69)}},        //
                       {2950, {down(62), down(65), down(69)}},  // Dm for F: never right
                       {3300, {up(62), up(65), up(69), down(55), down(59)}},  //
                       {3375, {down(62)}},  // G complete as its window opens
                       {3900, {up(55), up(59), up(62)}},
                   });
    EXPECT_EQ(s.state().marks, (Marks{Mark::good, Mark::fair, Mark::missed, Mark::good}));
    EXPECT_EQ(theory::worst_pair(s.state().marks), 2U);

    // The clicks from the first, and the chords quieter on the second channel.
    const std::lock_guard lock(s.played.mutex);
    const std::vector<Sent>& sent = s.played.sent;
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().kind, Kind::program);
    int clicks = 0;
    for (const Sent& m : sent) {
        if (m.kind == Kind::on && m.channel == theory::CLICK_CHANNEL) {
            ++clicks;
        }
        if (m.kind == Kind::on && m.channel != theory::CLICK_CHANNEL) {
            EXPECT_EQ(m.channel, midi::ACCOMPANIMENT_CHANNEL) << m;
            EXPECT_EQ(m.data2, midi::ACCOMPANIMENT_VELOCITY) << m;
        }
    }
    EXPECT_EQ(clicks, 8) << "a bar in, and a click on each of the four beats";
    EXPECT_EQ(sent[1], doubles::on_channel(theory::CLICK_CHANNEL, theory::ACCENTED_CLICK,
                                           theory::ACCENTED_CLICK_VELOCITY, 100));
}

TEST(PracticeInTime, ChordsHeldOnOrPlayedEarlyAndAStopMidway) {
    Session s(doubles::FakeClock::Mode::gated);
    s.start("C C/E G Am", midi::PracticeMode::tempo);
    std::vector<Timed> script{
        {1990, {down(48), down(64), down(67)}},  // C, held on into C/E: inversions not asked
        {2700, {up(48), up(64), up(67)}},
        {2700, {down(55), down(59), down(62)}},  // G played early, held to its start
    };
    run_in_time(s, script, 3400);  // within Am: stopped there
    s.practice.stop();
    EXPECT_FALSE(s.state().running);
    EXPECT_EQ(s.state().marks, (Marks{Mark::good, Mark::good, Mark::fair, Mark::none}))
        << "Am's time had not passed when stopped";
    // Stopped mid-bar: every click that went on went off.
    const std::lock_guard lock(s.played.mutex);
    int sounding = 0;
    for (const Sent& m : s.played.sent) {
        sounding += m.kind == Kind::on ? 1 : m.kind == Kind::off ? -1 : 0;
    }
    EXPECT_EQ(sounding, 0);
}

TEST(PracticeInTime, AChordNeverPlayedIsMarkedAsItsTimeEnds) {
    Session s(doubles::FakeClock::Mode::gated);
    s.start("C F", midi::PracticeMode::tempo);
    // C's time ends with the click on F, at 2500 ms: marked at that click's end.
    run_in_time(s, {}, 2520);
    EXPECT_TRUE(s.state().running);
    EXPECT_EQ(s.state().marks, (Marks{Mark::missed, Mark::none}));
}

}  // namespace
