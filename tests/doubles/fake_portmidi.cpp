#include "fake_portmidi.h"

#include <array>
#include <cstring>

namespace fake_portmidi {

State& state() {
    static State s;
    return s;
}

void reset() {
    state() = State{};
}

}  // namespace fake_portmidi

using fake_portmidi::state;

namespace {

// A stream is the address of its device's token; a closed one is forgotten.
std::array<int, 32> streams{};
std::array<bool, 32> open{};
PmDeviceInfo device_info{};

int device_of(PortMidiStream* stream) {
    for (std::size_t id = 0; id < streams.size(); ++id) {
        if (stream == &streams[id] && open[id]) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

}  // namespace

extern "C" {

PmError Pm_Initialize(void) {
    state().calls.push_back("Pm_Initialize");
    ++state().initialised;
    open.fill(false);
    return state().initialise_result;
}

PmError Pm_Terminate(void) {
    state().calls.push_back("Pm_Terminate");
    --state().initialised;
    return pmNoError;
}

int Pm_CountDevices(void) {
    state().calls.push_back("Pm_CountDevices");
    return static_cast<int>(state().devices.size());
}

const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id) {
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
                   open[static_cast<std::size_t>(id)] ? 1 : 0};
    return &device_info;
}

PmError Pm_OpenOutput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*,
                      int32_t) {
    state().calls.push_back("Pm_OpenOutput " + std::to_string(id));
    *stream = nullptr;
    if (id < 0 || id >= static_cast<int>(state().devices.size())) {
        return pmInvalidDeviceId;
    }
    const auto index = static_cast<std::size_t>(id);
    if (const PmError result = state().devices[index].open_result; result != pmNoError) {
        return result;
    }
    if (!state().devices[index].output || open[index]) {
        return pmInvalidDeviceId;
    }
    open[index] = true;
    *stream = &streams[index];
    ++state().open_streams;
    return pmNoError;
}

PmError Pm_WriteShort(PortMidiStream* stream, PmTimestamp, int32_t msg) {
    const int device = device_of(stream);
    state().calls.push_back("Pm_WriteShort " + std::to_string(device));
    if (device < 0) {
        return pmBadPtr;
    }
    PmError result = pmNoError;
    if (!state().write_results.empty()) {
        result = state().write_results.front();
        state().write_results.pop_front();
    }
    if (result == pmNoError) {
        const fake_portmidi::Bytes bytes{static_cast<std::uint8_t>(Pm_MessageStatus(msg)),
                                         static_cast<std::uint8_t>(Pm_MessageData1(msg)),
                                         static_cast<std::uint8_t>(Pm_MessageData2(msg))};
        state().written.push_back(bytes);
        state().written_to[device].push_back(bytes);
    }
    return result;
}

PmError Pm_Close(PortMidiStream* stream) {
    const int device = device_of(stream);
    state().calls.push_back("Pm_Close " + std::to_string(device));
    if (device < 0) {
        return pmBadPtr;
    }
    open[static_cast<std::size_t>(device)] = false;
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
    if (len == 0) {
        return;
    }
    std::strncpy(msg, state().host_error.c_str(), len - 1);
    msg[len - 1] = '\0';
}

}  // extern "C"
