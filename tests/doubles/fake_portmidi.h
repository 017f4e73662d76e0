#pragma once

#include <portmidi.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// A stand-in for the PortMidi library, linked in its place: it records the calls made to it and
// the bytes written, and fails where a test tells it to.
namespace fake_portmidi {

using Bytes = std::vector<std::uint8_t>;  // status and data bytes, as PortMidi unpacks them

struct Device {
    std::string name;
    bool output = true;  // an input otherwise
    std::string interface = "ALSA";
    PmError open_result = pmNoError;
};

struct State {
    std::vector<std::string> calls;
    std::vector<Bytes> written;                    // to every device, in order
    std::map<int, std::vector<Bytes>> written_to;  // by device

    PmError initialise_result = pmNoError;
    std::vector<Device> devices{{"Fake Synth"}};
    std::deque<PmError> write_results;  // one per write, then success
    std::string host_error;

    int initialised = 0;  // Pm_Initialize calls not yet matched by Pm_Terminate
    int open_streams = 0;
};

State& state();
void reset();

}  // namespace fake_portmidi
