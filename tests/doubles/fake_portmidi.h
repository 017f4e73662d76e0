#pragma once

#include <portmidi.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A stand-in for the PortMidi library, linked in its place: it records the calls made to it and
// the bytes written, delivers the messages a test gives an input device through Pm_Poll and
// Pm_Read, and fails where a test tells it to.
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
    std::map<int, std::int32_t> filters;  // set on each input stream
};

State& state();
void reset();

// Input, read by a thread of the program's: these take the lock that Pm_Poll and Pm_Read do.
// Messages queued for input device `id`, read in order once it is open.
void deliver(int id, const std::vector<Bytes>& messages);
// From now on the device fails as an unplugged one does: Pm_Poll reports a host error.
void vanish(int id, std::string reason);
// Messages delivered and not read yet.
[[nodiscard]] std::size_t unread(int id);

}  // namespace fake_portmidi
