#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "midi/alsa_sequencer.h"
#include "midi/device_catalogue.h"
#include "midi/open_error.h"
#include "midi/port_watch.h"
#include "midi/portmidi_port.h"

namespace midi {

// The computer's MIDI devices as the program uses them: PortMidi for the whole run, the catalogue
// the window chooses outputs and inputs from, the watch on the ports inputs read, where a failed
// write is told, and what start-up asks of device 0.
class SystemDevices {
public:
    // Initialises PortMidi; should that fail, the catalogue lists only the synthesizer until a
    // search succeeds, and device 0 cannot be opened. `open_synth` opens the built-in
    // synthesizer, named `synth_name` among the outputs.
    SystemDevices(Sequencer sequencer, std::string synth_name,
                  DeviceCatalogue::SynthOpener open_synth);
    // Every stream must be closed by now; PortMidi is terminated, the sequencer's client closed.
    ~SystemDevices();
    SystemDevices(const SystemDevices&) = delete;
    SystemDevices& operator=(const SystemDevices&) = delete;

    [[nodiscard]] DeviceCatalogue& catalogue() { return catalogue_; }

    // A device that fails mid-session is said on stderr and told here, once, from the thread
    // that wrote to it; ports opened before are told too.
    void report_write_errors_to(WriteErrorHandler report);

    // ---- start-up
    // "MIDI device 0" and its name, for what the program says.
    [[nodiscard]] std::string device_zero() const;
    // Device 0 with program 0 sent. Throws OpenError, PortMidi's own failure to start included.
    [[nodiscard]] std::unique_ptr<Output> open_device_zero() const;
    // Why device 0 would make no sound although it opens (ALSA's through port with nothing that
    // sounds behind it), or nothing when it plays or the build cannot ask.
    [[nodiscard]] std::optional<std::string> device_zero_silence() const;

private:
    [[nodiscard]] std::unique_ptr<Input> open_input(int id, InputHandlers handlers) const;
    [[nodiscard]] std::vector<MidiDevice> search();
    void report_write_errors(PortMidi& portmidi);

    std::function<SequencerPorts()> ask_sequencer_;
    std::unique_ptr<PortWatcher> watcher_;  // where the build can watch the sequencer
    std::mutex report_mutex_;
    WriteErrorHandler report_;
    std::optional<OpenError> portmidi_error_;  // why PortMidi did not start
    std::unique_ptr<PortMidi> portmidi_;
    DeviceCatalogue catalogue_;
};

}  // namespace midi
