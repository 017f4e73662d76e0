#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_device.h"
#include "midi/output.h"

namespace midi {

// Every output the user can choose: PortMidi's outputs in its order (inputs left out), then the
// built-in synthesizer.
class OutputCatalogue {
public:
    struct Entry {
        std::string name;
        std::optional<int> device;  // PortMidi's device id; nothing for the built-in synthesizer
    };
    // Opens a device with `program` sent first; throws OpenError.
    using DeviceOpener = std::function<std::unique_ptr<Output>(int id, int program)>;
    // Opens the built-in synthesizer with `program` sent first; throws SynthError.
    using SynthOpener = std::function<std::unique_ptr<Output>(int program)>;

    OutputCatalogue(const std::vector<MidiDevice>& devices, DeviceOpener open_device,
                    std::string synth_name, SynthOpener open_synth);

    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
    [[nodiscard]] std::size_t synth_index() const { return entries_.size() - 1; }
    [[nodiscard]] std::optional<std::size_t> index_of_device(int id) const;

    // Opens entry `index` and sends `program` before any other message. Throws OpenError for a
    // PortMidi device, SynthError for the synthesizer; nothing is left open then.
    [[nodiscard]] std::unique_ptr<Output> open(std::size_t index, int program) const;

private:
    DeviceOpener open_device_;
    SynthOpener open_synth_;
    std::vector<Entry> entries_;
};

}  // namespace midi
