/*
 * Ties PortMidi, the device catalogue and the sequencer watcher together. The catalogue is given
 * lambdas that come back here to open ports and to search, and each PortMidi started here gets a
 * handler for failed writes. If PortMidi does not start, the pointer stays null, the error is kept
 * for start-up to throw, and a later search tries again.
 */
#include "midi/system_devices.h"

#include <iostream>

namespace midi {
namespace {

// PortMidi for the whole run, or why it would not start.
std::unique_ptr<PortMidi> start_portmidi(std::optional<OpenError>& error) {
    // An OpenError stops here, so the constructor can go on without PortMidi.
    try {
        return PortMidi::initialise();
    } catch (const OpenError& failed) {
        error = failed;
        return nullptr;
    }
}

}  // namespace

// Members are initialised in the order they are declared: portmidi_error_ must exist before
// start_portmidi writes to it, and portmidi_ must be set before the catalogue is given its
// devices.
SystemDevices::SystemDevices(Sequencer sequencer, std::string synth_name,
                             DeviceCatalogue::SynthOpener open_synth)
    : ask_sequencer_(std::move(sequencer.ports)),
      watcher_(sequencer.link ? std::make_unique<PortWatcher>(std::move(sequencer.link)) : nullptr),
      portmidi_(start_portmidi(portmidi_error_)),
      catalogue_(
          portmidi_ ? portmidi_->devices() : std::vector<MidiDevice>{},
          [this](int id, int program) { return portmidi_->open_output(id, program); },
          std::move(synth_name), std::move(open_synth),
          [this](int id, InputHandlers handlers) { return open_input(id, std::move(handlers)); },
          [this] { return search(); }) {
    if (portmidi_) {
        report_write_errors(*portmidi_);
    }
}

// Members go in reverse order, so PortMidi is destroyed while the watcher, the report handler and
// its mutex still exist.
SystemDevices::~SystemDevices() = default;

void SystemDevices::report_write_errors_to(WriteErrorHandler report) {
    const std::lock_guard lock(report_mutex_);
    report_ = std::move(report);
}

void SystemDevices::report_write_errors(PortMidi& portmidi) {
    portmidi.set_write_error_handler([this](const std::string& reason) {
        std::cerr << "ongaku: MIDI output failed: " << reason << '\n';
        WriteErrorHandler report;
        {
            const std::lock_guard lock(report_mutex_);
            // Copied under the lock and called outside it, so the handler may itself call
            // report_write_errors_to without deadlocking.
            report = report_;
        }
        if (report) {
            report(reason);
        }
    });
}

std::unique_ptr<Input> SystemDevices::open_input(int id, InputHandlers handlers) const {
    // Unplugged, PortMidi's ALSA input says nothing: the sequencer tells the watcher instead.
    const std::vector<MidiDevice>& devices = portmidi_->devices();
    // The range is tested first because the indexing after it is unchecked.
    const bool alsa = id >= 0 && static_cast<std::size_t>(id) < devices.size() &&
                      devices[static_cast<std::size_t>(id)].interface == "ALSA";
    std::unique_ptr<Input> input =
        portmidi_->open_input(id, std::move(handlers), alsa ? watcher_.get() : nullptr);
    if (alsa && !watcher_) {
        std::cerr << "ongaku: built without ALSA, the program cannot tell when "
                  << device_text(id, devices[static_cast<std::size_t>(id)].name)
                  << " is unplugged\n";
    }
    return input;
}

std::vector<MidiDevice> SystemDevices::search() {
    // Devices plugged in since: PortMidi lists them only when initialised again.
    if (!portmidi_) {
        // Should this throw, portmidi_ stays null and the next search starts afresh. Once it
        // succeeds, the new PortMidi still needs its write error handler.
        portmidi_ = PortMidi::initialise();
        report_write_errors(*portmidi_);
    } else {
        portmidi_->search_again();
    }
    return portmidi_->devices();
}

std::string SystemDevices::device_zero() const {
    return device_text(
        0, portmidi_ && !portmidi_->devices().empty() ? portmidi_->devices().front().name : "");
}

std::unique_ptr<Output> SystemDevices::open_device_zero() const {
    if (portmidi_error_) {
        throw *portmidi_error_;
    }
    return portmidi_->open_output(0, 0);
}

std::optional<std::string> SystemDevices::device_zero_silence() const {
    if (!portmidi_ || portmidi_->devices().empty()) {
        return std::nullopt;
    }
    if (!ask_sequencer_) {
        // Without a sequencer to ask, the name only earns a warning; the device is not called
        // silent.
        if (looks_like_through_port(portmidi_->devices().front())) {
            std::cerr << "ongaku: " << device_zero()
                      << " looks like ALSA's through port, which sounds only through what reads "
                         "from it; built without ALSA, the program cannot ask, and uses it as it "
                         "is\n";
        }
        return std::nullopt;
    }
    return silent_through_port(portmidi_->devices(), 0, ask_sequencer_);
}

}  // namespace midi
