// Playback on its own thread: looping, stopping at once, starting again; the steady clock's wait
// that a stop wakes; and the worker thread.
#include <gtest/gtest.h>

#include "support/lead_sheets.h"

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/recording_output.h"
#include "midi/playback.h"
#include "midi/worker.h"
#include "support/recorded_playback.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::Recorded;

TEST(Playback, ALoopPlaysUntilStoppedAndAStopInTheSecondPassEndsOnlyTheSoundingChord) {
    // In gated mode time stands still until the test calls advance, so the playback thread stays
    // blocked in its wait and the test decides when each chord ends.
    Recorded r(doubles::FakeClock::Mode::gated);
    midi::Playback playback;
    playback.set_loop(true);
    playback.start(r.output, {{support::generated("C G")}, 60, "ピアノ"}, r.clock, {}, {});
    for (std::size_t chord = 1; chord <= 3; ++chord) {  // C, G, then C again
        // The count is of all waits begun so far, not of threads asleep now: one thread brings it
        // to 1, 2, 3. Waiting for it before advancing matters, since time moved while the thread
        // was still sending would give those notes a later stamp.
        ASSERT_TRUE(r.clock.wait_for_sleepers(chord));
        if (chord < 3) {
            r.clock.advance(std::chrono::seconds(1));
        }
    }
    // Two advances of a second brought the clock to 2000, so the stop lands at 2250, a quarter of
    // the way into the second C.
    r.clock.advance(std::chrono::milliseconds(250));
    playback.stop();
    EXPECT_EQ(std::vector<Sent>(r.out.sent.end() - 9, r.out.sent.end()),
              (std::vector<Sent>{off(67, 100, 2000), off(71, 100, 2000), off(74, 100, 2000),
                                 on(60, 100, 2000), on(64, 100, 2000), on(67, 100, 2000),
                                 off(60, 100, 2250), off(64, 100, 2250), off(67, 100, 2250)}));
    // The program is sent once for the whole playback and not again for the second pass, hence 1 +
    // 3 * 6 = 19.
    EXPECT_EQ(r.out.sent.size(), 1u + 3 * 6);
}

TEST(Playback, TurningTheLoopOffLetsThePassFinish) {
    Recorded r(doubles::FakeClock::Mode::gated);
    midi::Playback playback;
    std::promise<void> finished;
    playback.set_loop(true);
    playback.start(r.output, {{support::generated("C G Am")}, 60, "ピアノ"}, r.clock, {},
                   [&] { finished.set_value(); });
    for (std::size_t chord = 1; chord <= 4; ++chord) {  // into the second pass: C sounds again
        ASSERT_TRUE(r.clock.wait_for_sleepers(chord));
        if (chord < 4) {
            r.clock.advance(std::chrono::seconds(1));
        }
    }
    // The fourth wait is the second pass's C, at 3000. Clearing the flag now must not cut this
    // pass short: G and Am still follow, and it ends at 6000.
    playback.set_loop(false);
    r.clock.advance(std::chrono::seconds(1));  // G
    ASSERT_TRUE(r.clock.wait_for_sleepers(5));
    r.clock.advance(std::chrono::seconds(1));  // Am
    ASSERT_TRUE(r.clock.wait_for_sleepers(6));
    r.clock.advance(std::chrono::seconds(1));  // the pass is over
    // This limit is real time, unlike the fake clock's, so a playback that never finishes fails
    // the test instead of hanging here.
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Am is 69, 72, 76, so its highest note is the last to end.
    EXPECT_EQ(r.out.sent.back(), off(76, 100, 6000));
    EXPECT_EQ(r.clock.deadlines().size(), 6u);
}

TEST(Playback, PlaysOnItsOwnThreadAndReportsEachChord) {
    Recorded r(doubles::FakeClock::Mode::gated);
    std::mutex mutex;  // the callbacks run on the playback thread
    std::vector<std::size_t> started;
    std::promise<void> finished;
    // Declared after the things its callbacks capture, the playback is destroyed before them, so
    // its thread cannot outlive what it writes to.
    midi::Playback playback;
    playback.start(
        r.output, {{support::generated("C G")}, 120, "オルガン"}, r.clock,
        [&](const midi::ChordSounding& chord) {
            const std::size_t k = chord.index;
            const std::lock_guard lock(mutex);
            started.push_back(k);
        },
        [&] { finished.set_value(); });

    ASSERT_TRUE(r.clock.wait_for_sleepers(1));  // C is sounding
    // The recording can be read here because the playback thread is blocked in its wait and sends
    // nothing until the clock moves.
    EXPECT_EQ(r.out.sent, (std::vector<Sent>{program(16), on(60, 100), on(64, 100), on(67, 100)}));
    r.clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(r.clock.wait_for_sleepers(2));  // G is sounding
    r.clock.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "playback never said it had finished";
    playback.stop();
    EXPECT_EQ(r.out.sent.size(), 13u);
    EXPECT_EQ(r.out.sent.back(), off(74, 100, 1000));
    // This is read without the lock, which relies on the thread having finished with its callbacks
    // before stop() returned.
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
}

TEST(Playback, StopWakesTheWaitAndEndsOnlyTheSoundingChord) {
    Recorded r(doubles::FakeClock::Mode::gated);
    // A plain bool is enough only because it is read after stop() returns. The finished callback
    // must therefore run before that, and it runs for a stopped playback as well as for one that
    // reaches its end.
    bool finished = false;
    midi::Playback playback;
    playback.start(r.output, {{support::generated("C G Am")}, 60, "ピアノ"}, r.clock, {},
                   [&] { finished = true; });
    ASSERT_TRUE(r.clock.wait_for_sleepers(1));
    r.clock.advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(r.clock.wait_for_sleepers(2));  // G is sounding, half a beat to go
    r.clock.advance(std::chrono::milliseconds(500));
    playback.stop();
    EXPECT_TRUE(finished);
    // G began at 1000 and would have ended at 2000; the stop ends it at 1500, where the clock
    // stood.
    EXPECT_EQ(std::vector<Sent>(r.out.sent.end() - 3, r.out.sent.end()),
              (std::vector<Sent>{off(67, 100, 1500), off(71, 100, 1500), off(74, 100, 1500)}));
    EXPECT_EQ(r.out.sent.size(), 13u);  // Am never starts
    playback.stop();                    // stopping again does nothing
    EXPECT_EQ(r.out.sent.size(), 13u);
}

TEST(Playback, StartingAgainStopsThePlaybackStillRunning) {
    Recorded r(doubles::FakeClock::Mode::gated);
    midi::Playback playback;
    playback.start(r.output, {{support::generated("C")}, 60, "ピアノ"}, r.clock, {}, {});
    ASSERT_TRUE(r.clock.wait_for_sleepers(1));
    playback.start(r.output, {{support::generated("F")}, 60, "ピアノ"}, r.clock, {}, {});
    // The first playback's wait, ended by the second start, still counts, so F's wait is the
    // second.
    ASSERT_TRUE(r.clock.wait_for_sleepers(2));
    // The old chord's note offs come before the new program and notes. The clock never moves in
    // this test, so every event is stamped 0.
    EXPECT_EQ(r.out.sent, (std::vector<Sent>{program(0), on(60, 100), on(64, 100), on(67, 100),
                                             off(60, 100), off(64, 100), off(67, 100), program(0),
                                             on(65, 100), on(69, 100), on(72, 100)}));
}  // and going, it stops: the recording checks nothing came after

TEST(SteadyClock, AStopWakesALongWaitAtOnce) {
    std::promise<bool> reached;
    std::future<bool> woken = reached.get_future();
    std::jthread waiter([&](std::stop_token stop) {
        // sleep_until returns true when the deadline is reached and false when the stop ends the
        // wait.
        reached.set_value(midi::steady_clock().sleep_until(
            midi::steady_clock().now() + std::chrono::hours(1), stop));
    });
    // The waiter may or may not have begun its wait by now; in either case the result must be
    // false and come at once.
    waiter.request_stop();
    ASSERT_EQ(woken.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the stop did not wake the hour's wait";
    EXPECT_EQ(woken.get(), false);
    // With no stop token, a deadline already reached returns true straight away.
    EXPECT_TRUE(midi::steady_clock().sleep_until(midi::steady_clock().now()));
}

TEST(Worker, RunsEveryJobInTurnOnOneThreadThatOutlivesThem) {
    std::mutex mutex;
    std::vector<int> ran;
    std::set<std::thread::id> threads;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    {
        midi::Worker worker;
        for (int job = 0; job < 3; ++job) {
            // job and open are copied because the loop variable is gone by the time the job runs;
            // the rest are captured by reference and are declared outside the block, so they
            // outlive the worker.
            worker.post([&, job, open] {
                open.wait();  // every job is posted while the first still waits
                const std::lock_guard lock(mutex);
                ran.push_back(job);
                threads.insert(std::this_thread::get_id());
            });
        }
        gate.set_value();
        // wait() returns once the three posted jobs are done, which is why ran can be read next
        // without the mutex.
        worker.wait();
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
        // Nothing waits for this job, so only the worker's destructor can make sure it has run
        // before ran is checked again.
        worker.post([&] {
            const std::lock_guard lock(mutex);
            ran.push_back(3);
            threads.insert(std::this_thread::get_id());
        });
    }  // going, it first runs what it was given
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    // All four jobs left the same thread id, including the one posted after the queue had emptied,
    // so the thread is kept between jobs.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

}  // namespace
