#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "midi/clock.h"

namespace doubles {

// A clock that only moves when told to. Free running, a wait jumps to its deadline at once.
// Gated, a wait blocks until advance() reaches its deadline or a stop is requested, so a test
// can act while playback is in the middle of a chord. It remembers every deadline.
class FakeClock final : public midi::Clock {
public:
    enum class Mode { free_running, gated };
    explicit FakeClock(Mode mode = Mode::free_running) : mode_(mode) {}

    time_point now() override {
        const std::lock_guard lock(mutex_);
        return now_;
    }

    bool sleep_until(time_point deadline, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        deadlines_.push_back(deadline);
        changed_.notify_all();
        if (mode_ == Mode::free_running) {
            if (stop.stop_requested()) {
                return false;
            }
            now_ = std::max(now_, deadline);
            return true;
        }
        ++waiting_[deadline];
        changed_.notify_all();
        const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
        if (--waiting_[deadline] == 0) {
            waiting_.erase(deadline);
        }
        changed_.notify_all();
        return reached;
    }

    // Gated: how many waits going on are still to end, their deadlines not reached.
    [[nodiscard]] int waits_to_come() {
        const std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& [deadline, waiters] : waiting_) {
            count += deadline > now_ ? waiters : 0;
        }
        return count;
    }

    // Gated: the deadline of the earliest wait going on, once one is (within `patience`).
    [[nodiscard]] std::optional<time_point> next_wait(std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [&] { return !waiting_.empty(); })) {
            return std::nullopt;
        }
        return waiting_.begin()->first;
    }

    // Gated: once a wait is going on (within `patience`), moves the time to its deadline, the
    // earliest of those going on. False when no wait began meanwhile.
    [[nodiscard]] bool advance_to_next_wait(std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [&] { return !waiting_.empty(); })) {
            return false;
        }
        now_ = std::max(now_, waiting_.begin()->first);
        changed_.notify_all();
        // Until the waiter has seen it, the same wait is still listed: let it go first.
        changed_.wait_for(lock, patience,
                          [&] { return waiting_.empty() || waiting_.begin()->first > now_; });
        return true;
    }

    void advance(std::chrono::microseconds by) {
        const std::lock_guard lock(mutex_);
        now_ += by;
        changed_.notify_all();
    }

    // Blocks until `count` waits have begun, the last of them still going on in gated mode.
    // Gives up after ten seconds, so a fault fails the test rather than hanging it.
    [[nodiscard]] bool wait_for_sleepers(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::seconds(10),
                              [&] { return deadlines_.size() >= count; })) {
            return true;
        }
        ADD_FAILURE() << "waited ten seconds for the clock's wait number " << count
                      << " to begin (playback's next beat); only " << deadlines_.size() << " began";
        return false;
    }

    [[nodiscard]] std::vector<time_point> deadlines() {
        const std::lock_guard lock(mutex_);
        return deadlines_;
    }

private:
    const Mode mode_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    time_point now_{std::chrono::seconds(1000)};
    std::vector<time_point> deadlines_;
    std::map<time_point, int> waiting_;  // gated waits going on, by deadline
};

}  // namespace doubles
