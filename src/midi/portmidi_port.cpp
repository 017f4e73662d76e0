#include "midi/portmidi_port.h"

#include <portmidi.h>

#include <array>
#include <iostream>

namespace midi {
namespace {

std::string error_text(PmError error) {
    if (error == pmHostError) {
        std::array<char, PM_HOST_ERROR_MSG_LEN> text{};
        Pm_GetHostErrorText(text.data(), text.size());
        if (text[0] != '\0') {
            return text.data();
        }
    }
    const char* text = Pm_GetErrorText(error);
    return text != nullptr ? text : "unknown PortMidi error";
}

PmMessage pack(const ShortMessage& message) {
    return Pm_Message(message.status, message.data1, message.data2);
}

}  // namespace

std::unique_ptr<PortMidi> PortMidi::initialise() {
    if (const PmError error = Pm_Initialize(); error != pmNoError) {
        const std::string reason = error_text(error);
        Pm_Terminate();
        throw OpenError(OpenStep::initialise, 0, reason);
    }
    std::vector<MidiDevice> devices;
    const int count = Pm_CountDevices();
    for (int id = 0; id < count; ++id) {
        if (const PmDeviceInfo* info = Pm_GetDeviceInfo(id)) {
            devices.push_back({id, info->name != nullptr ? info->name : "",
                               info->interf != nullptr ? info->interf : "", info->output != 0});
        } else {
            devices.push_back({id, "", "", false});
        }
    }
    return std::unique_ptr<PortMidi>(new PortMidi(std::move(devices)));
}

PortMidi::PortMidi(std::vector<MidiDevice> devices) : devices_(std::move(devices)) {}

PortMidi::~PortMidi() {
    Pm_Terminate();
}

void PortMidi::set_write_error_handler(WriteErrorHandler handler) {
    on_write_error_ = std::move(handler);
}

std::unique_ptr<PortMidiPort> PortMidi::open_output(int id, int program) const {
    if (id < 0 || static_cast<std::size_t>(id) >= devices_.size()) {
        throw OpenError(OpenStep::find_device, id,
                        devices_.empty() ? "PortMidi lists no MIDI devices"
                                         : "PortMidi lists " + std::to_string(devices_.size()) +
                                               " MIDI devices");
    }
    const MidiDevice& device = devices_[static_cast<std::size_t>(id)];
    if (!device.output) {
        throw OpenError(
            OpenStep::device_is_output, id,
            "device " + std::to_string(id) + " is \"" + device.name + "\", an input only");
    }
    PortMidiStream* stream = nullptr;
    // Latency 0: every write goes out at once, as a key is struck.
    if (const PmError error = Pm_OpenOutput(&stream, id, nullptr, 0, nullptr, nullptr, 0);
        error != pmNoError) {
        throw OpenError(OpenStep::open_device, id, error_text(error));
    }
    if (const PmError error = Pm_WriteShort(stream, 0, pack(program_change(program)));
        error != pmNoError) {
        const std::string reason = error_text(error);
        Pm_Close(stream);
        throw OpenError(OpenStep::first_program_change, id, reason);
    }
    return std::unique_ptr<PortMidiPort>(new PortMidiPort(stream, on_write_error_));
}

PortMidiPort::PortMidiPort(void* stream, WriteErrorHandler on_write_error)
    : stream_(stream), on_write_error_(std::move(on_write_error)) {}

PortMidiPort::~PortMidiPort() {
    close();
}

void PortMidiPort::set_instrument(int program) {
    write(program_change(program));
}

void PortMidiPort::note_on(int note, int velocity) {
    write(midi::note_on(note, velocity));
}

void PortMidiPort::note_off(int note, int velocity) {
    write(midi::note_off(note, velocity));
}

void PortMidiPort::close() {
    if (stream_ != nullptr) {
        Pm_Close(stream_);
        stream_ = nullptr;
    }
}

void PortMidiPort::write(const ShortMessage& message) {
    if (stream_ == nullptr) {
        return;
    }
    const PmError error = Pm_WriteShort(stream_, 0, pack(message));
    if (error == pmNoError) {
        failing_ = false;
        return;
    }
    if (failing_) {
        return;
    }
    failing_ = true;
    const std::string reason = error_text(error);
    if (on_write_error_) {
        on_write_error_(reason);
    } else {
        std::cerr << "ongaku: MIDI output failed: " << reason << '\n';
    }
}

}  // namespace midi
