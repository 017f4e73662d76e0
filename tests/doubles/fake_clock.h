#pragma once

#include <vector>

#include "midi/clock.h"

namespace doubles {

// A clock that only moves when told to or when waited on; it remembers every deadline.
class FakeClock final : public midi::Clock {
public:
    time_point now() override { return now_; }
    void sleep_until(time_point deadline) override {
        deadlines.push_back(deadline);
        if (deadline > now_) {
            now_ = deadline;
        }
    }
    void advance(std::chrono::microseconds by) { now_ += by; }

    std::vector<time_point> deadlines;

private:
    time_point now_{std::chrono::seconds(1000)};
};

}  // namespace doubles
