#pragma once

// What the playback tests share.
#include "doubles/fake_clock.h"
#include "doubles/recording_output.h"

namespace support {

// A recording on a fake clock, and playback's output into it.
struct Recorded {
    explicit Recorded(doubles::FakeClock::Mode mode = doubles::FakeClock::Mode::free_running)
        : clock(mode) {}
    doubles::FakeClock clock;
    doubles::Recording out;
    doubles::RecordingOutput output{out, clock};
};

}  // namespace support
