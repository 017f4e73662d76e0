#pragma once

#include <functional>
#include <memory>
#include <string>

#include "midi/messages.h"
#include "midi/output.h"
#include "midi/startup_error.h"

namespace midi {

// The program's one MIDI output: device 0 of PortMidi's list, channel 0.
class PortMidiPort final : public Output {
public:
    using WriteErrorHandler = std::function<void(const std::string& reason)>;

    // Initialises PortMidi, opens device 0 as an output and sends program 0. Throws StartupError
    // naming the failed step; PortMidi is then terminated again, so nothing stays half open.
    [[nodiscard]] static std::unique_ptr<PortMidiPort> open();

    ~PortMidiPort() override;
    PortMidiPort(const PortMidiPort&) = delete;
    PortMidiPort& operator=(const PortMidiPort&) = delete;

    void set_instrument(int program) override;
    void note_on(int note, int velocity) override;
    void note_off(int note, int velocity) override;
    // Closes the stream, then terminates PortMidi; once only, however often it is called.
    void close() override;

    // Called with PortMidi's reason when a write fails after one that succeeded, so a device that
    // goes away is reported once rather than for every note. By default the reason goes to stderr.
    void set_write_error_handler(WriteErrorHandler handler);

private:
    explicit PortMidiPort(void* stream);
    void write(const ShortMessage& message);

    void* stream_;  // PortMidiStream, which is void in PortMidi's header
    bool failing_ = false;
    WriteErrorHandler on_write_error_;
};

}  // namespace midi
