// A stand-in for the PortMidi library, preloaded in front of the real one when the end-to-end
// test runs the program. It offers PORTMIDI_STANDIN_DEVICES output devices (default 1) and
// appends every call, with the bytes written, to the file PORTMIDI_STANDIN_LOG.
#include <portmidi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int stream_token;
PmDeviceInfo device{1, "ALSA", "Stand-in Synth", 0, 1, 0};

void log(const char* format, int a = 0, int b = 0, int c = 0) {
    const char* path = std::getenv("PORTMIDI_STANDIN_LOG");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, format, a, b, c);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

int device_count() {
    const char* count = std::getenv("PORTMIDI_STANDIN_DEVICES");
    return count != nullptr ? std::atoi(count) : 1;
}

}  // namespace

extern "C" {

PmError Pm_Initialize(void) {
    log("Pm_Initialize");
    return pmNoError;
}

PmError Pm_Terminate(void) {
    log("Pm_Terminate");
    return pmNoError;
}

int Pm_CountDevices(void) {
    log("Pm_CountDevices");
    return device_count();
}

const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id) {
    log("Pm_GetDeviceInfo %d", id);
    return id >= 0 && id < device_count() ? &device : nullptr;
}

PmError Pm_OpenOutput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr,
                      void*, int32_t latency) {
    log("Pm_OpenOutput %d latency %d", id, latency);
    *stream = &stream_token;
    return pmNoError;
}

PmError Pm_WriteShort(PortMidiStream* stream, PmTimestamp, int32_t msg) {
    if (stream != &stream_token) {
        log("Pm_WriteShort on a stream that is not open");
        return pmBadPtr;
    }
    log("Pm_WriteShort %02x %02x %02x", Pm_MessageStatus(msg), Pm_MessageData1(msg),
        Pm_MessageData2(msg));
    return pmNoError;
}

PmError Pm_Close(PortMidiStream*) {
    log("Pm_Close");
    return pmNoError;
}

const char* Pm_GetErrorText(PmError) { return "stand-in error"; }

void Pm_GetHostErrorText(char* msg, unsigned int len) {
    if (len > 0) {
        msg[0] = '\0';
    }
}

}  // extern "C"
