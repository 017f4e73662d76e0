#pragma once

#include <chrono>

namespace midi {

// The time source of playback, so tests can run a progression without waiting for it.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    [[nodiscard]] virtual time_point now() = 0;
    virtual void sleep_until(time_point deadline) = 0;
};

// std::chrono::steady_clock with a blocking wait.
[[nodiscard]] Clock& steady_clock();

}  // namespace midi
