#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/messages.h"
#include "midi/midi_device.h"
#include "midi/open_error.h"
#include "midi/output.h"

namespace midi {

// Told PortMidi's reason when a write fails after one that succeeded, so a device that goes away
// is reported once rather than for every note.
using WriteErrorHandler = std::function<void(const std::string& reason)>;

class PortMidiPort;

// PortMidi, initialised once for the whole run: the devices it listed then, and output streams
// on them. PortMidi is terminated when this goes, after every port it opened has been closed.
class PortMidi {
public:
    // Throws OpenError(initialise); PortMidi is then terminated again.
    [[nodiscard]] static std::unique_ptr<PortMidi> initialise();
    ~PortMidi();
    PortMidi(const PortMidi&) = delete;
    PortMidi& operator=(const PortMidi&) = delete;

    // Inputs and outputs, in PortMidi's order; a device's id is its index here.
    [[nodiscard]] const std::vector<MidiDevice>& devices() const { return devices_; }

    // Opens device `id` as an output and sends `program` before anything else. Throws OpenError
    // naming the failed step; nothing is left open then.
    [[nodiscard]] std::unique_ptr<PortMidiPort> open_output(int id, int program) const;

    // Given to every port opened from now on. By default the reason goes to stderr.
    void set_write_error_handler(WriteErrorHandler handler);

private:
    explicit PortMidi(std::vector<MidiDevice> devices);

    std::vector<MidiDevice> devices_;
    WriteErrorHandler on_write_error_;
};

// One open output stream, channel 0.
class PortMidiPort final : public Output {
public:
    ~PortMidiPort() override;
    PortMidiPort(const PortMidiPort&) = delete;
    PortMidiPort& operator=(const PortMidiPort&) = delete;

    void set_instrument(int program) override;
    void note_on(int note, int velocity) override;
    void note_off(int note, int velocity) override;
    // Closes the stream, once however often it is called; PortMidi stays initialised.
    void close() override;

private:
    friend class PortMidi;
    PortMidiPort(void* stream, WriteErrorHandler on_write_error);
    void write(const ShortMessage& message);

    void* stream_;  // PortMidiStream, which is void in PortMidi's header
    bool failing_ = false;
    WriteErrorHandler on_write_error_;
};

}  // namespace midi
