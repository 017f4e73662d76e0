#include "midi/portmidi_port.h"

#include <portmidi.h>

#include <array>
#include <iostream>

namespace midi {
namespace {

constexpr PmDeviceID DEVICE = 0;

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

[[noreturn]] void fail(StartupStep step, std::string reason) {
    throw StartupError(step, std::move(reason));
}

PmMessage pack(const ShortMessage& message) {
    return Pm_Message(message.status, message.data1, message.data2);
}

}  // namespace

std::unique_ptr<PortMidiPort> PortMidiPort::open() {
    if (const PmError error = Pm_Initialize(); error != pmNoError) {
        const std::string reason = error_text(error);
        Pm_Terminate();
        fail(StartupStep::initialise, reason);
    }
    // From here on every failure terminates PortMidi again before it is reported.
    PortMidiStream* stream = nullptr;
    try {
        if (Pm_CountDevices() <= DEVICE) {
            fail(StartupStep::find_device, "PortMidi lists no MIDI devices");
        }
        const PmDeviceInfo* info = Pm_GetDeviceInfo(DEVICE);
        if (info == nullptr) {
            fail(StartupStep::find_device, "PortMidi has no information on device 0");
        }
        if (info->output == 0) {
            fail(StartupStep::device_is_output, std::string("device 0 is \"") +
                                                    (info->name ? info->name : "") +
                                                    "\", an input only");
        }
        if (const PmError error = Pm_OpenOutput(&stream, DEVICE, nullptr, 0, nullptr, nullptr, 0);
            error != pmNoError) {
            stream = nullptr;
            fail(StartupStep::open_device, error_text(error));
        }
        if (const PmError error = Pm_WriteShort(stream, 0, pack(program_change(0)));
            error != pmNoError) {
            fail(StartupStep::first_program_change, error_text(error));
        }
    } catch (...) {
        if (stream != nullptr) {
            Pm_Close(stream);
        }
        Pm_Terminate();
        throw;
    }
    return std::unique_ptr<PortMidiPort>(new PortMidiPort(stream));
}

PortMidiPort::PortMidiPort(void* stream) : stream_(stream) {}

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
    if (stream_ == nullptr) {
        return;
    }
    Pm_Close(stream_);
    stream_ = nullptr;
    Pm_Terminate();
}

void PortMidiPort::set_write_error_handler(WriteErrorHandler handler) {
    on_write_error_ = std::move(handler);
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
        std::cerr << "MIDI output failed: " << reason << '\n';
    }
}

}  // namespace midi
