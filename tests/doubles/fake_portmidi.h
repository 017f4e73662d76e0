#pragma once

#include <portmidi.h>

#include <cstdint>
#include <deque>
#include <functional>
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

    // Called as Pm_Initialize begins: a device plugged in while PortMidi was terminated.
    std::function<void(State&)> on_initialise;
    // Called once input device `id` is open: PortMidi's ALSA input subscribes to its port then.
    std::function<void(int id)> on_open_input;
    // Called once messages are delivered to input device `id`: what else reads its port hears
    // them too.
    std::function<void(int id)> on_deliver;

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
// The device's buffer overflows, as PortMidi's does when messages come faster than they are
// read: what is queued is lost, and the next Pm_Read reports pmBufferOverflow once.
void overflow(int id);
// Messages delivered and not read yet.
[[nodiscard]] std::size_t unread(int id);
// What was written to device `id`, and the calls made, while an input thread may be writing.
[[nodiscard]] std::vector<Bytes> written_to(int id);
[[nodiscard]] std::vector<std::string> calls();

}  // namespace fake_portmidi
