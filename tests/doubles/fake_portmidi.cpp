#include "fake_portmidi.h"

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

namespace {

// What an input device has to read, guarded apart from the rest: the program reads on its own
// thread while the test delivers.
struct InputQueue {
    std::deque<PmEvent> events;
    std::string vanished;                                     // why it fails, once it has
    bool overflowed = false;                                  // told by the next read
    std::pair<PmTimeProcPtr, void*> stamp{nullptr, nullptr};  // as opened
};
std::mutex input_mutex;
std::map<int, InputQueue> inputs;

// The record of calls and bytes: written from the program's input thread too, as it plays.
std::recursive_mutex record_mutex;

}  // namespace

namespace fake_portmidi {

// Built on first use and kept for the whole process; reset() assigns over it in place, so a
// reference to the State itself stays valid between tests.
State& state() {
    static State s;
    return s;
}

// The open flags are not touched here: Pm_Initialize clears them when the program starts the
// library again.
void reset() {
    state() = State{};
    const std::lock_guard lock(input_mutex);
    inputs.clear();
}

void deliver(int id, const std::vector<Bytes>& messages) {
    {
        const std::lock_guard lock(input_mutex);
        for (const Bytes& bytes : messages) {
            // Missing data bytes become 0, so {0xC0, 5} is queued as C0 05 00. An empty message
            // throws from at(0), and bytes after the third are dropped.
            inputs[id].events.push_back({Pm_Message(bytes.at(0), bytes.size() > 1 ? bytes[1] : 0,
                                                    bytes.size() > 2 ? bytes[2] : 0),
                                         0});
        }
    }
    // Called after input_mutex is released: that mutex is not recursive, so a hook that calls
    // deliver() or unread() would otherwise deadlock.
    if (state().on_deliver) {
        state().on_deliver(id);
    }
}

void vanish(int id, std::string reason) {
    const std::lock_guard lock(input_mutex);
    inputs[id].vanished = std::move(reason);
}

void overflow(int id) {
    const std::lock_guard lock(input_mutex);
    // What was queued is lost, as in a real overflow. Messages delivered afterwards are kept, but
    // can be read only once one Pm_Read has returned the error.
    inputs[id].events.clear();
    inputs[id].overflowed = true;
}

std::size_t unread(int id) {
    const std::lock_guard lock(input_mutex);
    return inputs[id].events.size();
}

std::vector<Bytes> written_to(int id) {
    const std::lock_guard record(record_mutex);
    return state().written_to[id];
}

std::vector<std::string> calls() {
    const std::lock_guard record(record_mutex);
    return state().calls;
}

}  // namespace fake_portmidi

using fake_portmidi::state;

namespace {

// A stream is the address of its device's token; a closed one is forgotten.
std::array<int, 32> streams{};
// Indexed by device id, like the stream tokens, without a bounds check when opening: a test's
// device list must not exceed 32 entries.
std::array<bool, 32> is_open{};
// Shared by all calls to Pm_GetDeviceInfo: each successful one overwrites the last, and its
// strings point into the State's device list, so they last only until that list changes.
PmDeviceInfo device_info{};

// Compares addresses and never dereferences the pointer, so null or a closed stream simply gives
// -1.
int device_of(PortMidiStream* stream) {
    for (std::size_t id = 0; id < streams.size(); ++id) {
        if (stream == &streams[id] && is_open[id]) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

}  // namespace

extern "C" {

PmError Pm_Initialize(void) {
    const std::lock_guard record(record_mutex);
    state().calls.push_back("Pm_Initialize");
    // The hook runs before the result is read, so it can still change the devices or the result of
    // this very call. It runs under record_mutex, which is recursive so that the hook may call
    // calls() or Pm_ functions on the same thread.
    if (state().on_initialise) {
        state().on_initialise(state());
    }
    ++state().initialised;
    is_open.fill(false);
    return state().initialise_result;
}

PmError Pm_Terminate(void) {
    const std::lock_guard record(record_mutex);
    state().calls.push_back("Pm_Terminate");
    --state().initialised;
    return pmNoError;
}

int Pm_CountDevices(void) {
    const std::lock_guard record(record_mutex);
    state().calls.push_back("Pm_CountDevices");
    return static_cast<int>(state().devices.size());
}

const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id) {
    const std::lock_guard record(record_mutex);
    state().calls.push_back("Pm_GetDeviceInfo " + std::to_string(id));
    if (id < 0 || id >= static_cast<int>(state().devices.size())) {
        return nullptr;
    }
    const fake_portmidi::Device& device = state().devices[static_cast<std::size_t>(id)];
    device_info = {1,
                   device.interface.c_str(),
                   device.name.c_str(),
                   device.output ? 0 : 1,
                   device.output ? 1 : 0,
                   is_open[static_cast<std::size_t>(id)] ? 1 : 0};
    return &device_info;
}

PmError Pm_OpenOutput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*,
                      int32_t) {
    const std::lock_guard record(record_mutex);
    state().calls.push_back("Pm_OpenOutput " + std::to_string(id));
    *stream = nullptr;
    if (id < 0 || id >= static_cast<int>(state().devices.size())) {
        return pmInvalidDeviceId;
    }
    const auto index = static_cast<std::size_t>(id);
    // A result set by the test wins over the checks of direction and of being open already. On
    // each failure the stream stays null and the count of open streams is unchanged.
    if (const PmError result = state().devices[index].open_result; result != pmNoError) {
        return result;
    }
    if (!state().devices[index].output || is_open[index]) {
        return pmInvalidDeviceId;
    }
    is_open[index] = true;
    *stream = &streams[index];
    ++state().open_streams;
    return pmNoError;
}

PmError Pm_OpenInput(PortMidiStream** stream, PmDeviceID id, void*, int32_t,
                     PmTimeProcPtr time_proc, void* time_info) {
    const std::lock_guard record(record_mutex);
    state().calls.push_back("Pm_OpenInput " + std::to_string(id));
    *stream = nullptr;
    if (id < 0 || id >= static_cast<int>(state().devices.size())) {
        return pmInvalidDeviceId;
    }
    const auto index = static_cast<std::size_t>(id);
    if (const PmError result = state().devices[index].open_result; result != pmNoError) {
        return result;
    }
    if (state().devices[index].output || is_open[index]) {
        return pmInvalidDeviceId;
    }
    is_open[index] = true;
    *stream = &streams[index];
    ++state().open_streams;
    {
        const std::lock_guard lock(input_mutex);
        inputs[id].stamp = {time_proc, time_info};
    }
    // By now the stream is open and input_mutex is free, so the hook can deliver messages that are
    // waiting before the program's first read.
    if (state().on_open_input) {
        state().on_open_input(id);
    }
    return pmNoError;
}

PmError Pm_SetFilter(PortMidiStream* stream, int32_t filters) {
    const std::lock_guard record(record_mutex);
    state().filters[device_of(stream)] = filters;
    return pmNoError;
}

PmError Pm_Poll(PortMidiStream* stream) {
    const int device = device_of(stream);
    if (device < 0) {
        return pmBadPtr;
    }
    const std::lock_guard lock(input_mutex);
    InputQueue& queue = inputs[device];
    // Checked before the queue: once a device has vanished, polling fails even if events are still
    // unread. The reason is stored for Pm_GetHostErrorText.
    if (!queue.vanished.empty()) {
        state().host_error = queue.vanished;
        return pmHostError;
    }
    // A pending overflow counts as data although the queue is empty; otherwise a program that
    // polls before reading would never get to the error.
    return queue.events.empty() && !queue.overflowed ? pmNoData : pmGotData;
}

int Pm_Read(PortMidiStream* stream, PmEvent* buffer, int32_t length) {
    const int device = device_of(stream);
    if (device < 0) {
        return pmBadPtr;
    }
    const std::lock_guard lock(input_mutex);
    InputQueue& queue = inputs[device];
    // Told once: the flag is cleared, and the next read returns events again.
    if (queue.overflowed) {
        queue.overflowed = false;
        return pmBufferOverflow;
    }
    int count = 0;
    // With three events queued and a length of 2, this returns 2 and leaves the third for the next
    // read.
    while (count < length && !queue.events.empty()) {
        // Stamped as it is read, as PortMidi stamps what it reads from ALSA.
        buffer[count] = queue.events.front();
        if (queue.stamp.first != nullptr) {
            // The program's time callback runs with input_mutex held, so it must not call back
            // into the input functions.
            buffer[count].timestamp = queue.stamp.first(queue.stamp.second);
        }
        ++count;
        queue.events.pop_front();
    }
    return count;
}

PmError Pm_WriteShort(PortMidiStream* stream, PmTimestamp, int32_t msg) {
    const std::lock_guard record(record_mutex);
    const int device = device_of(stream);
    state().calls.push_back("Pm_WriteShort " + std::to_string(device));
    if (device < 0) {
        return pmBadPtr;
    }
    PmError result = pmNoError;
    // Each write to an open stream uses up one planned result; when none are left, writes succeed.
    // With pmHostError then pmNoError planned, the first write is logged as a call but its bytes
    // are not recorded, and the second is recorded.
    if (!state().write_results.empty()) {
        result = state().write_results.front();
        state().write_results.pop_front();
    }
    if (result == pmNoError) {
        // Unpacks from the lowest byte up: 0x403C90 is recorded as 90 3C 40. Three bytes are
        // stored even for a shorter message.
        const fake_portmidi::Bytes bytes{static_cast<std::uint8_t>(Pm_MessageStatus(msg)),
                                         static_cast<std::uint8_t>(Pm_MessageData1(msg)),
                                         static_cast<std::uint8_t>(Pm_MessageData2(msg))};
        state().written.push_back(bytes);
        state().written_to[device].push_back(bytes);
    }
    return result;
}

PmError Pm_Close(PortMidiStream* stream) {
    const std::lock_guard record(record_mutex);
    const int device = device_of(stream);
    state().calls.push_back("Pm_Close " + std::to_string(device));
    // A second close of the same stream ends here, logged with device -1, and does not lower the
    // count again. Unread input survives a close.
    if (device < 0) {
        return pmBadPtr;
    }
    is_open[static_cast<std::size_t>(device)] = false;
    --state().open_streams;
    return pmNoError;
}

const char* Pm_GetErrorText(PmError error) {
    switch (error) {
        case pmNoError:
            return "";
        case pmHostError:
            return "PortMidi: `Host error'";
        case pmInvalidDeviceId:
            return "PortMidi: `Invalid device ID'";
        case pmInsufficientMemory:
            return "PortMidi: `Insufficient memory'";
        case pmBadPtr:
            return "PortMidi: `Bad pointer'";
        default:
            return "PortMidi: `Illegal error number'";
    }
}

void Pm_GetHostErrorText(char* msg, unsigned int len) {
    // With a length of 0, len - 1 would wrap round to a huge unsigned value.
    if (len == 0) {
        return;
    }
    std::strncpy(msg, state().host_error.c_str(), len - 1);
    // strncpy adds no terminator when the text fills the space: with a length of 5, "unplugged"
    // becomes "unpl" and this final zero.
    msg[len - 1] = '\0';
}

}  // extern "C"
