#include "midi/portmidi_port.h"

#include <portmidi.h>

#include <array>
#include <chrono>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace midi {
namespace {

// Every PortMidi call of the program is made under this. It lasts until the process ends (never
// destroyed), since the last words may be said from another thread while the program ends.
std::mutex& portmidi_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// The output streams open now, for the last words; under PortMidi's lock, never destroyed.
std::vector<PortMidiPort*>& open_ports() {
    static auto* ports = new std::vector<PortMidiPort*>;
    return *ports;
}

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

// How often an input is looked at: every millisecond while it plays, so that notes in a passage
// arrive within one; after a second of silence, when its doorbell rings (or, without one, every
// 1.7 ms, so that an input that waits costs less, each wakeup costing some 10 us on a virtual
// machine, and a first note still arrives within 2 ms).
constexpr std::chrono::microseconds PLAYING_INTERVAL{1000};
constexpr std::chrono::microseconds WAITING_INTERVAL{1700};
constexpr std::chrono::seconds SILENCE{1};
// How long a reader asleep on its doorbell waits before it looks anyway: the doorbell is rung
// for the port's messages, its going and closing, so this only bounds what could be missed.
constexpr std::chrono::milliseconds DOORBELL_LOOK{250};
// Events PortMidi keeps for the reader, and taken at once: at some 3000 messages a second, about
// the most a USB device sends, the reader may be held off for a third of a second and lose none.
constexpr int READ_BUFFER = 1024;

}  // namespace

std::unique_ptr<PortMidi> PortMidi::initialise() {
    std::unique_ptr<PortMidi> portmidi(new PortMidi());
    portmidi->search_again();
    return portmidi;
}

void PortMidi::search_again() {
    const std::lock_guard lock(portmidi_lock());
    if (*open_streams_ != 0) {
        throw std::logic_error("PortMidi searched again with streams open");
    }
    if (initialised_) {
        Pm_Terminate();
        initialised_ = false;
    }
    devices_.clear();
    if (const PmError error = Pm_Initialize(); error != pmNoError) {
        const std::string reason = error_text(error);
        Pm_Terminate();
        throw OpenError(OpenStep::initialise, 0, reason);
    }
    initialised_ = true;
    list_devices();
}

void PortMidi::list_devices() {
    const int count = Pm_CountDevices();
    for (int id = 0; id < count; ++id) {
        if (const PmDeviceInfo* info = Pm_GetDeviceInfo(id)) {
            devices_.push_back({id, info->name != nullptr ? info->name : "",
                                info->interf != nullptr ? info->interf : "", info->output != 0});
        } else {
            devices_.push_back({id, "", "", false});
        }
    }
}

PortMidi::~PortMidi() {
    const std::lock_guard lock(portmidi_lock());
    if (initialised_) {
        Pm_Terminate();
    }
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
    const std::lock_guard lock(portmidi_lock());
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
    ++*open_streams_;
    std::unique_ptr<PortMidiPort> port(new PortMidiPort(stream, on_write_error_, open_streams_));
    open_ports().push_back(port.get());
    return port;
}

bool PortMidi::end_notes_before_exit(std::chrono::milliseconds wait) {
    // Tried every millisecond rather than waited on with a time-out: the thread sanitizer cannot
    // follow a timed lock.
    std::unique_lock lock(portmidi_lock(), std::try_to_lock);
    for (const auto deadline = std::chrono::steady_clock::now() + wait;
         !lock.owns_lock() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        static_cast<void>(lock.try_lock());
    }
    if (!lock.owns_lock()) {
        return false;
    }
    for (PortMidiPort* port : open_ports()) {
        for (int channel = 0; channel < CHANNELS; ++channel) {
            std::bitset<128>& notes = port->sounding_[static_cast<std::size_t>(channel)];
            for (int note = 0; note < 128; ++note) {
                if (notes.test(static_cast<std::size_t>(note))) {
                    Pm_WriteShort(port->stream_, 0, pack(midi::note_off(note, 0, channel)));
                }
            }
            notes.reset();
        }
        if (port->pedal_down_) {
            Pm_WriteShort(port->stream_, 0, pack(midi::control_change(SUSTAIN_PEDAL, 0)));
        }
        port->pedal_down_ = false;
    }
    return true;
}

std::unique_ptr<PortMidiInput> PortMidi::open_input(int id, InputHandlers handlers,
                                                    PortWatcher* watcher) const {
    if (id < 0 || static_cast<std::size_t>(id) >= devices_.size()) {
        throw OpenError(OpenStep::find_device, id,
                        "PortMidi lists " + std::to_string(devices_.size()) + " MIDI devices");
    }
    const MidiDevice& device = devices_[static_cast<std::size_t>(id)];
    if (device.output) {
        throw OpenError(
            OpenStep::device_is_input, id,
            "device " + std::to_string(id) + " is \"" + device.name + "\", an output only");
    }
    const std::lock_guard lock(portmidi_lock());
    // The port PortMidi subscribes to as it opens is the one to watch, whatever place its
    // device has among the sequencer's ports by now.
    const PortWatcher::Readings before = watcher != nullptr ? watcher->readings() : std::nullopt;
    PortMidiStream* stream = nullptr;
    // PortMidi stamps what it reads on the clock playback keeps time with.
    Clock& clock = handlers.clock != nullptr ? *handlers.clock : steady_clock();
    auto stamp = std::make_unique<PortMidiInput::Stamp>(PortMidiInput::Stamp{&clock, clock.now()});
    const PmTimeProcPtr stamp_time = [](void* info) -> PmTimestamp {
        const auto* on = static_cast<const PortMidiInput::Stamp*>(info);
        return static_cast<PmTimestamp>(
            std::chrono::floor<std::chrono::milliseconds>(on->clock->now() - on->epoch).count());
    };
    if (const PmError error =
            Pm_OpenInput(&stream, id, nullptr, READ_BUFFER, stamp_time, stamp.get());
        error != pmNoError) {
        throw OpenError(OpenStep::open_device, id, error_text(error));
    }
    // What the program has no use for is not even read.
    Pm_SetFilter(stream, PM_FILT_ACTIVE | PM_FILT_CLOCK | PM_FILT_SYSEX);
    ++*open_streams_;
    PortWatch watch = watcher != nullptr
                          ? watcher->watch_opened(before, device_text(id, device.name))
                          : PortWatch{};
    return std::unique_ptr<PortMidiInput>(new PortMidiInput(
        stream, std::move(stamp), std::move(handlers), std::move(watch), open_streams_));
}

PortMidiPort::PortMidiPort(void* stream, WriteErrorHandler on_write_error,
                           std::shared_ptr<int> open_streams)
    : stream_(stream),
      on_write_error_(std::move(on_write_error)),
      open_streams_(std::move(open_streams)) {}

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

void PortMidiPort::channel_note_on(int channel, int note, int velocity) {
    write(midi::note_on(note, velocity, channel));
}

void PortMidiPort::channel_note_off(int channel, int note, int velocity) {
    write(midi::note_off(note, velocity, channel));
}

void PortMidiPort::channel_set_instrument(int channel, int program) {
    write(program_change(program, channel));
}

void PortMidiPort::control_change(int controller, int value) {
    write(midi::control_change(controller, value));
}

void PortMidiPort::pitch_bend(int value) {
    write(midi::pitch_bend(value));
}

void PortMidiPort::close() {
    const std::lock_guard lock(portmidi_lock());
    if (stream_ != nullptr) {
        std::erase(open_ports(), this);
        Pm_Close(stream_);
        stream_ = nullptr;
        --*open_streams_;
    }
}

void PortMidiPort::write(const ShortMessage& message) {
    PmError error = pmNoError;
    {
        const std::lock_guard lock(portmidi_lock());
        if (stream_ == nullptr) {
            return;
        }
        error = Pm_WriteShort(stream_, 0, pack(message));
        remember(message);
    }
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

void PortMidiPort::remember(const ShortMessage& message) {
    std::bitset<128>& sounding = sounding_[message.status & 0x0FU];
    switch (static_cast<Status>(message.status & 0xF0)) {
        case Status::note_on:
            sounding.set(message.data1, message.data2 > 0);
            break;
        case Status::note_off:
            sounding.reset(message.data1);
            break;
        case Status::control_change:
            if (message.data1 == SUSTAIN_PEDAL) {
                pedal_down_ = message.data2 >= 64;
            }
            break;
        default:
            break;
    }
}

PortMidiInput::PortMidiInput(void* stream, std::unique_ptr<Stamp> stamp, InputHandlers handlers,
                             PortWatch watch, std::shared_ptr<int> open_streams)
    : stream_(stream),
      stamp_(std::move(stamp)),
      handlers_(std::move(handlers)),
      watch_(std::move(watch)),
      open_streams_(std::move(open_streams)),
      reader_([this](std::stop_token stop) { read(stop); }) {}

PortMidiInput::~PortMidiInput() {
    close();
}

void PortMidiInput::close() {
    reader_ = {};  // stops and joins it: the handler is told nothing more
    watch_ = {};   // before PortMidi undoes the subscription it watches
    const std::lock_guard lock(portmidi_lock());
    if (stream_ != nullptr) {
        Pm_Close(stream_);
        stream_ = nullptr;
        --*open_streams_;
    }
}

void PortMidiInput::read(const std::stop_token& stop) {
    std::array<PmEvent, READ_BUFFER> events{};
    auto last_message = std::chrono::steady_clock::now() - SILENCE;
    // After a silence the reader sleeps on the port's doorbell, where there is one; closing
    // rings it.
    InputDoorbell* const doorbell = watch_.doorbell();
    const std::stop_callback wake_on_close(stop, [doorbell] {
        if (doorbell != nullptr) {
            doorbell->wake();
        }
    });
    while (!stop.stop_requested()) {
        if (watch_.gone()) {
            if (handlers_.on_failure) {
                handlers_.on_failure("the device is no longer there");
            }
            return;  // unplugged: nothing more comes, and whoever is told ends its notes
        }
        int count = 0;
        bool lost = false;
        std::string failure;
        {
            const std::lock_guard lock(portmidi_lock());
            const PmError ready = Pm_Poll(stream_);
            if (ready < 0) {
                failure = error_text(ready);
            } else if (ready > 0) {
                count = Pm_Read(stream_, events.data(), static_cast<std::int32_t>(events.size()));
                if (count == pmBufferOverflow) {
                    // Messages came faster than they were read and PortMidi dropped them; it
                    // reads on from the next. Whoever plays them is told, for a note off may
                    // have been among them.
                    std::cerr << "ongaku: MIDI input overflowed; messages were lost\n";
                    lost = true;
                    count = 0;
                } else if (count < 0) {
                    failure = error_text(static_cast<PmError>(count));
                }
            }
        }
        if (!failure.empty()) {
            if (handlers_.on_failure) {
                handlers_.on_failure(failure);
            }
            return;  // a device that has gone sends nothing more
        }
        if (lost && handlers_.on_lost) {
            handlers_.on_lost();
        }
        for (int i = 0; i < count; ++i) {
            const PmEvent& event = events[static_cast<std::size_t>(i)];
            const PmMessage message = event.message;
            handlers_.on_message({static_cast<std::uint8_t>(Pm_MessageStatus(message)),
                                  static_cast<std::uint8_t>(Pm_MessageData1(message)),
                                  static_cast<std::uint8_t>(Pm_MessageData2(message)),
                                  stamp_->epoch + std::chrono::milliseconds(event.timestamp)});
        }
        const auto now = std::chrono::steady_clock::now();
        if (count > 0) {
            last_message = now;
        } else if (doorbell != nullptr && now - last_message >= SILENCE) {
            // Asleep until the port sends something, which PortMidi's own client may take a
            // moment longer to hold: it is then looked for every millisecond again.
            if (doorbell->wait(DOORBELL_LOOK)) {
                last_message = std::chrono::steady_clock::now();
            }
        } else {
            // A plain sleep is the cheapest wait there is; closing waits for it, 2 ms at most.
            std::this_thread::sleep_for(now - last_message < SILENCE ? PLAYING_INTERVAL
                                                                     : WAITING_INTERVAL);
        }
    }
}

}  // namespace midi
