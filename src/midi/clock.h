#pragma once

#include <chrono>
#include <stop_token>

namespace midi {

// The time source of playback, so tests can run a progression without waiting for it.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    [[nodiscard]] virtual time_point now() = 0;
    // Waits until the deadline; a stop request ends the wait at once. True when the deadline
    // was reached, false when stopped.
    virtual bool sleep_until(time_point deadline, std::stop_token stop = {}) = 0;
};

// std::chrono::steady_clock with a blocking wait that ends within microseconds of the deadline,
// for about a millisecond of CPU a wait.
[[nodiscard]] Clock& steady_clock();
// The same with a plain sleep, a fraction of a millisecond late: for waits that need no precision.
[[nodiscard]] Clock& coarse_clock();

}  // namespace midi
