#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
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
        return changed_.wait(lock, stop, [&] { return now_ >= deadline; });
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
};

}  // namespace doubles
