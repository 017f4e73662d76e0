/*
 * Ends the whole test program with status 3 when a test outruns its deadline. A GoogleTest
 * listener, installed during static initialisation, arms one shared Watch as each test starts and
 * disarms it as the test ends, while allow_seconds sets a new deadline in between. A detached
 * thread sleeps until that deadline or a change, and everything it shares with the tests is
 * guarded by one mutex.
 */
#include "support/hang_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace support {

int time_scale() {
    const char* text = std::getenv("ONGAKU_TEST_TIME_SCALE");
    // atoi gives 0 for text that is no number, so "abc", "0" and "-2" all end up as 1.
    const int value = text != nullptr ? std::atoi(text) : 1;
    return value > 0 ? value : 1;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_SECONDS = 60;

// Watches the test running from a thread of its own. Made once and never destroyed: the thread
// watches until the program ends.
class Watch {
public:
    Watch() {
        // Started in the body, when all members, even those declared further down, are
        // initialised.
        std::thread([this] { watch(); }).detach();
    }

    void start(std::string test) {
        const std::lock_guard lock(mutex_);
        running_ = std::move(test);
        deadline_ = Clock::now() + std::chrono::seconds(DEFAULT_SECONDS * time_scale());
        armed_ = true;
        changed_.notify_all();
    }

    void end() {
        const std::lock_guard lock(mutex_);
        armed_ = false;
        changed_.notify_all();
    }

    void allow(int seconds) {
        const std::lock_guard lock(mutex_);
        // Counts from now, not from the test's start: 90 seconds allowed 10 seconds in end at 100.
        deadline_ = Clock::now() + std::chrono::seconds(seconds * time_scale());
        changed_.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Every wake-up comes back here and reads the state afresh. A timeout alone is not
            // enough, since the deadline may have moved while the thread was regaining the lock.
            if (!armed_) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                       Clock::now() >= deadline_) {
                std::fprintf(stderr,
                             "\n%s has not finished in its time: something it waits for never "
                             "comes. The test program stops here.\n",
                             running_.c_str());
                std::fflush(stderr);
                // Skips destructors and exit handlers, which could themselves wait on the stuck
                // test.
                std::_Exit(3);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string running_;
    Clock::time_point deadline_;
    bool armed_ = false;
};

Watch& watch() {
    static Watch* const made = new Watch;
    return *made;
}

// Told of each test by GoogleTest, which owns it and deletes it as the program ends.
class Listener final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        watch().start(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const testing::TestInfo&) override { watch().end(); }
};

// Installed as the program starts, before its tests run.
[[maybe_unused]] const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    return true;
}();

}  // namespace

void allow_seconds(int seconds) {
    watch().allow(seconds);
}

}  // namespace support
