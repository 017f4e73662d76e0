#include "midi/clock.h"

#include <thread>

namespace midi {
namespace {

class SteadyClock final : public Clock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    // The system wakes a sleeping thread a fraction of a millisecond late; sleeping to just short
    // of the deadline and yielding for the rest puts each chord on its beat to within
    // microseconds, for about a millisecond of CPU per chord.
    void sleep_until(time_point deadline) override {
        std::this_thread::sleep_until(deadline - SPIN);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }

private:
    static constexpr std::chrono::microseconds SPIN{1000};
};

}  // namespace

Clock& steady_clock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace midi
