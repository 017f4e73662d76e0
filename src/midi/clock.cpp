#include "midi/clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace midi {
namespace {

class SteadyClock final : public Clock {
public:
    explicit SteadyClock(std::chrono::microseconds spin) : spin_(spin) {}

    time_point now() override { return std::chrono::steady_clock::now(); }

    // The system wakes a sleeping thread a fraction of a millisecond late; sleeping to just short
    // of the deadline and yielding for the rest puts each chord on its beat to within
    // microseconds, for about a millisecond of CPU per chord.
    bool sleep_until(time_point deadline, std::stop_token stop) override {
        {
            // Nothing but a stop request notifies this: it only sleeps until one or the time.
            std::mutex mutex;
            std::condition_variable_any stop_requested;
            std::unique_lock lock(mutex);
            stop_requested.wait_until(lock, stop, deadline - spin_, [] { return false; });
        }
        while (!stop.stop_requested()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

private:
    const std::chrono::microseconds spin_;
};

}  // namespace

Clock& steady_clock() {
    static SteadyClock clock(std::chrono::milliseconds(1));
    return clock;
}

Clock& coarse_clock() {
    static SteadyClock clock(std::chrono::microseconds(0));
    return clock;
}

}  // namespace midi
