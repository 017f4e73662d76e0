// A stand-in for the PortMidi library, preloaded in front of the real one when the end-to-end
// test runs the program. PORTMIDI_STANDIN_DEVICES lists its devices, separated by ';', each
// "out:<name>" or "in:<name>" (default: one output, "Stand-in Synth"), all of them ALSA's. Every
// call, with the device and the bytes written, is appended to the file PORTMIDI_STANDIN_LOG. An
// input device plays what the test appends to the file PORTMIDI_STANDIN_INPUT, a line a message:
// the device's id, then the status and data bytes in hex ("1 90 3c 64"), and optionally "@" and
// when the key was struck, in microseconds on the monotonic clock ("1 90 3c 64 @81234567"): the
// message then arrives no sooner, stamped with that moment, however late the test wrote it or the
// program reads it, as a driver stamps what arrives. Each message written is
// also appended to PORTMIDI_STANDIN_TIMES, when set, with the time it came: microseconds on the
// monotonic clock, then the device and the bytes ("81234567 0 90 3c 64").
#include <portmidi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Device {
    std::string name;
    PmDeviceInfo info;
};

std::vector<Device> listed_devices() {
    const char* spec = std::getenv("PORTMIDI_STANDIN_DEVICES");
    std::string rest = spec != nullptr ? spec : "out:Stand-in Synth";
    std::vector<Device> devices;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string entry = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        const bool output = entry.rfind("out:", 0) == 0;
        devices.push_back(
            {entry.substr(entry.find(':') + 1), {1, "ALSA", nullptr, !output, output, 0}});
    }
    for (Device& device : devices) {
        device.info.name = device.name.c_str();
    }
    return devices;
}

std::vector<Device>& devices() {
    static std::vector<Device> list = listed_devices();
    return list;
}

// A stream is the address of its device's slot; a closed one is no stream at all.
std::array<int, 16> streams{};
std::array<bool, 16> open{};

int device_of(PortMidiStream* stream) {
    for (std::size_t id = 0; id < streams.size(); ++id) {
        if (stream == &streams[id] && open[id]) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

void log(const char* format, int a = 0, int b = 0, int c = 0, int d = 0) {
    const char* path = std::getenv("PORTMIDI_STANDIN_LOG");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, format, a, b, c, d);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

long long now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// When the message came, for a test of timing.
void stamp(int device, PmMessage message) {
    const char* path = std::getenv("PORTMIDI_STANDIN_TIMES");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%lld %d %02x %02x %02x\n", now_us(), device,
                     Pm_MessageStatus(message), Pm_MessageData1(message), Pm_MessageData2(message));
        std::fclose(file);
    }
}

// A message of an input, and when it arrives (0: as soon as it is read).
struct Arrival {
    PmMessage message;
    long long at_us;
};

// The input file as read so far, and the messages read from it for each device.
long input_read = 0;
std::map<int, std::deque<Arrival>> pending;

bool arrived(int device) {
    const std::deque<Arrival>& queue = pending[device];
    return !queue.empty() && queue.front().at_us <= now_us();
}
std::map<int, std::pair<PmTimeProcPtr, void*>> stamps;  // each input's clock, as opened

void read_input() {
    const char* path = std::getenv("PORTMIDI_STANDIN_INPUT");
    if (path == nullptr) {
        return;
    }
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return;
    }
    std::fseek(file, input_read, SEEK_SET);
    std::array<char, 128> line{};
    while (std::fgets(line.data(), line.size(), file) != nullptr) {
        const std::string text = line.data();
        if (text.empty() || text.back() != '\n') {
            break;  // not written whole yet: read again next time
        }
        input_read += static_cast<long>(text.size());
        int device = 0;
        unsigned status = 0, data1 = 0, data2 = 0;
        long long at_us = 0;
        if (std::sscanf(text.c_str(), "%d %x %x %x @%lld", &device, &status, &data1, &data2,
                        &at_us) >= 2) {
            pending[device].push_back({Pm_Message(status, data1, data2), at_us});
        }
    }
    std::fclose(file);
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
    return static_cast<int>(devices().size());
}

const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id) {
    log("Pm_GetDeviceInfo %d", id);
    return id >= 0 && id < Pm_CountDevices() ? &devices()[static_cast<std::size_t>(id)].info
                                             : nullptr;
}

PmError Pm_OpenOutput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*,
                      int32_t latency) {
    log("Pm_OpenOutput %d latency %d", id, latency);
    if (id < 0 || static_cast<std::size_t>(id) >= streams.size()) {
        return pmInvalidDeviceId;
    }
    open[static_cast<std::size_t>(id)] = true;
    *stream = &streams[static_cast<std::size_t>(id)];
    return pmNoError;
}

PmError Pm_OpenInput(PortMidiStream** stream, PmDeviceID id, void*, int32_t,
                     PmTimeProcPtr time_proc, void* time_info) {
    log("Pm_OpenInput %d", id);
    if (id < 0 || static_cast<std::size_t>(id) >= streams.size()) {
        return pmInvalidDeviceId;
    }
    stamps[id] = {time_proc, time_info};
    open[static_cast<std::size_t>(id)] = true;
    *stream = &streams[static_cast<std::size_t>(id)];
    return pmNoError;
}

PmError Pm_SetFilter(PortMidiStream*, int32_t) {
    return pmNoError;
}

PmError Pm_Poll(PortMidiStream* stream) {
    const int device = device_of(stream);
    if (device < 0) {
        return pmBadPtr;
    }
    read_input();
    return arrived(device) ? pmGotData : pmNoData;
}

int Pm_Read(PortMidiStream* stream, PmEvent* buffer, int32_t length) {
    const int device = device_of(stream);
    if (device < 0) {
        return pmBadPtr;
    }
    int count = 0;
    // Stamped on the input's clock as it is read, as PortMidi stamps what it reads from ALSA; a
    // message struck at a given moment, at that moment.
    const auto [time_proc, time_info] = stamps[device];
    while (count < length && arrived(device)) {
        const Arrival arrival = pending[device].front();
        PmTimestamp stamp = time_proc != nullptr ? time_proc(time_info) : 0;
        if (arrival.at_us != 0) {
            stamp -= static_cast<PmTimestamp>((now_us() - arrival.at_us) / 1000);
        }
        buffer[count++] = {arrival.message, stamp};
        pending[device].pop_front();
    }
    return count;
}

PmError Pm_WriteShort(PortMidiStream* stream, PmTimestamp, int32_t msg) {
    const int device = device_of(stream);
    if (device < 0) {
        log("Pm_WriteShort on a stream that is not open");
        return pmBadPtr;
    }
    log("Pm_WriteShort %d %02x %02x %02x", device, Pm_MessageStatus(msg), Pm_MessageData1(msg),
        Pm_MessageData2(msg));
    stamp(device, msg);
    return pmNoError;
}

PmError Pm_Close(PortMidiStream* stream) {
    const int device = device_of(stream);
    log("Pm_Close %d", device);
    if (device < 0) {
        return pmBadPtr;
    }
    open[static_cast<std::size_t>(device)] = false;
    return pmNoError;
}

const char* Pm_GetErrorText(PmError) {
    return "stand-in error";
}

void Pm_GetHostErrorText(char* msg, unsigned int len) {
    if (len > 0) {
        msg[0] = '\0';
    }
}

}  // extern "C"
