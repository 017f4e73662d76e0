#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "midi/input.h"
#include "midi/messages.h"
#include "midi/midi_device.h"
#include "midi/open_error.h"
#include "midi/output.h"
#include "midi/port_watch.h"

namespace midi {

// Told PortMidi's reason when a write fails after one that succeeded, so a device that goes away
// is reported once rather than for every note.
using WriteErrorHandler = std::function<void(const std::string& reason)>;

class PortMidiPort;
class PortMidiInput;

// PortMidi for the whole run: the devices it listed, and streams on them. It lists devices only
// when it is initialised, so finding a device plugged in since means terminating and
// initialising it again, with every stream closed. PortMidi is terminated when this goes, after
// every stream it opened has been closed.
//
// PortMidi's calls are made one at a time, whichever thread makes them: on Linux every stream
// shares one ALSA sequencer handle, which two threads must not use at once.
class PortMidi {
public:
    // Throws OpenError(initialise); PortMidi is then terminated again.
    [[nodiscard]] static std::unique_ptr<PortMidi> initialise();
    ~PortMidi();
    PortMidi(const PortMidi&) = delete;
    PortMidi& operator=(const PortMidi&) = delete;

    // Inputs and outputs, in PortMidi's order; a device's id is its index here.
    [[nodiscard]] const std::vector<MidiDevice>& devices() const { return devices_; }

    // Terminates and initialises PortMidi again, for the devices there are now. Every stream
    // must be closed first (throws std::logic_error otherwise). Throws OpenError(initialise),
    // and lists no devices then, until a later search succeeds.
    void search_again();

    // Opens device `id` as an output and sends `program` before anything else. Throws OpenError
    // naming the failed step; nothing is left open then.
    [[nodiscard]] std::unique_ptr<PortMidiPort> open_output(int id, int program) const;

    // Opens device `id` as an input whose messages, but clock, active sensing and SysEx, go to
    // the handlers on a thread that reads them. `watcher`, when given, watches the port PortMidi
    // reads (its ALSA input does not say when its device goes); once it goes, the input fails.
    // Throws OpenError; nothing is left open then.
    [[nodiscard]] std::unique_ptr<PortMidiInput> open_input(int id, InputHandlers handlers,
                                                            PortWatcher* watcher = nullptr) const;

    // Given to every port opened from now on. By default the reason goes to stderr.
    void set_write_error_handler(WriteErrorHandler handler);

    // The program's last words when it must end before closing has finished: on every output
    // stream still open, each note the program started and did not end is ended, and a pedal it
    // held down is lifted, so that no note sounds on after the program. Any thread, never a
    // signal handler. Waits at most `wait` for a PortMidi call in progress elsewhere; false when
    // one held PortMidi that long (nothing is sent then).
    static bool end_notes_before_exit(std::chrono::milliseconds wait);

private:
    PortMidi() = default;
    void list_devices();

    std::vector<MidiDevice> devices_;
    bool initialised_ = false;
    WriteErrorHandler on_write_error_;
    std::shared_ptr<int> open_streams_ = std::make_shared<int>(0);  // under PortMidi's lock
};

// One open output stream: channel 0, and the notes sent to another channel.
class PortMidiPort final : public Output {
public:
    ~PortMidiPort() override;
    PortMidiPort(const PortMidiPort&) = delete;
    PortMidiPort& operator=(const PortMidiPort&) = delete;

    void set_instrument(int program) override;
    void note_on(int note, int velocity) override;
    void note_off(int note, int velocity) override;
    void channel_note_on(int channel, int note, int velocity) override;
    void channel_note_off(int channel, int note, int velocity) override;
    void channel_set_instrument(int channel, int program) override;
    void control_change(int controller, int value) override;
    void pitch_bend(int value) override;
    // Closes the stream, once however often it is called; PortMidi stays initialised.
    void close() override;

private:
    friend class PortMidi;
    PortMidiPort(void* stream, WriteErrorHandler on_write_error, std::shared_ptr<int> open_streams);
    void write(const ShortMessage& message);
    // Keeps account of the notes and the pedal that `message` leaves sounding.
    void remember(const ShortMessage& message);

    void* stream_;  // PortMidiStream, which is void in PortMidi's header
    bool failing_ = false;
    // What went out and was not ended, for the last words; under PortMidi's lock.
    std::array<std::bitset<128>, CHANNELS> sounding_;
    bool pedal_down_ = false;
    WriteErrorHandler on_write_error_;
    std::shared_ptr<int> open_streams_;
};

// One open input stream, read on a thread of its own (PortMidi can neither block nor call back)
// that looks every millisecond while it plays, so that a message reaches the output within 2 ms.
// After a second of silence it sleeps on the port's doorbell where the ALSA sequencer gives one,
// so that an input that receives nothing costs nothing; without one it looks every 1.7 ms.
class PortMidiInput final : public Input {
public:
    ~PortMidiInput() override;
    PortMidiInput(const PortMidiInput&) = delete;
    PortMidiInput& operator=(const PortMidiInput&) = delete;

    void close() override;

private:
    friend class PortMidi;
    // PortMidi stamps each message it reads with the milliseconds from `epoch` on `clock`.
    struct Stamp {
        Clock* clock;
        Clock::time_point epoch;
    };
    PortMidiInput(void* stream, std::unique_ptr<Stamp> stamp, InputHandlers handlers,
                  PortWatch watch, std::shared_ptr<int> open_streams);
    void read(const std::stop_token& stop);

    void* stream_;
    std::unique_ptr<Stamp> stamp_;  // PortMidi reads it as long as the stream is open
    InputHandlers handlers_;
    PortWatch watch_;
    std::shared_ptr<int> open_streams_;
    std::jthread reader_;  // last: it stops before the rest goes
};

}  // namespace midi
