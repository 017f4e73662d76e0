#pragma once

#include <portmidi.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A stand-in for the PortMidi library, linked in its place: it records the calls made to it and
// the bytes written, and fails where a test tells it to.
namespace fake_portmidi {

struct State {
    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> written;  // status and data bytes, as PortMidi unpacks

    PmError initialise_result = pmNoError;
    int device_count = 1;
    bool device_is_output = true;
    PmError open_result = pmNoError;
    std::deque<PmError> write_results;  // one per write, then success
    std::string host_error;

    int initialised = 0;  // Pm_Initialize calls not yet matched by Pm_Terminate
    int open_streams = 0;
};

State& state();
void reset();

}  // namespace fake_portmidi
