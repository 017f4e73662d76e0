#include "fake_portmidi.h"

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
int stream_token;
PmDeviceInfo device_info{1, "ALSA", "Fake Synth", 0, 1, 0};
}  // namespace

extern "C" {

PmError Pm_Initialize(void) {
    state().calls.push_back("Pm_Initialize");
    ++state().initialised;
    return state().initialise_result;
}

PmError Pm_Terminate(void) {
    state().calls.push_back("Pm_Terminate");
    --state().initialised;
    return pmNoError;
}

int Pm_CountDevices(void) {
    state().calls.push_back("Pm_CountDevices");
    return state().device_count;
}

const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id) {
    state().calls.push_back("Pm_GetDeviceInfo");
    if (id < 0 || id >= state().device_count) {
        return nullptr;
    }
    device_info.input = state().device_is_output ? 0 : 1;
    device_info.output = state().device_is_output ? 1 : 0;
    return &device_info;
}

PmError Pm_OpenOutput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*,
                      int32_t) {
    state().calls.push_back("Pm_OpenOutput " + std::to_string(id));
    if (state().open_result != pmNoError) {
        *stream = nullptr;
        return state().open_result;
    }
    *stream = &stream_token;
    ++state().open_streams;
    return pmNoError;
}

PmError Pm_WriteShort(PortMidiStream* stream, PmTimestamp, int32_t msg) {
    state().calls.push_back("Pm_WriteShort");
    if (stream != &stream_token) {
        return pmBadPtr;
    }
    PmError result = pmNoError;
    if (!state().write_results.empty()) {
        result = state().write_results.front();
        state().write_results.pop_front();
    }
    if (result == pmNoError) {
        state().written.push_back({static_cast<std::uint8_t>(Pm_MessageStatus(msg)),
                                   static_cast<std::uint8_t>(Pm_MessageData1(msg)),
                                   static_cast<std::uint8_t>(Pm_MessageData2(msg))});
    }
    return result;
}

PmError Pm_Close(PortMidiStream* stream) {
    state().calls.push_back("Pm_Close");
    if (stream != &stream_token) {
        return pmBadPtr;
    }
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
