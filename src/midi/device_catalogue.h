#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/input.h"
#include "midi/midi_device.h"
#include "midi/output.h"

namespace midi {

// Every device the user can choose: as outputs, PortMidi's outputs in its order, then the
// built-in synthesizer; as inputs, PortMidi's inputs in its order. A search lists them anew, as
// the system has them now.
class DeviceCatalogue {
public:
    struct Entry {
        std::string name;
        std::optional<int> device;  // PortMidi's device id; nothing for the built-in synthesizer
    };
    struct InputEntry {
        std::string name;
        int device;
    };
    // Opens a device with `program` sent first; throws OpenError.
    using DeviceOpener = std::function<std::unique_ptr<Output>(int id, int program)>;
    // Opens the built-in synthesizer with `program` sent first; throws SynthError.
    using SynthOpener = std::function<std::unique_ptr<Output>(int program)>;
    // Opens an input device; throws OpenError.
    using InputOpener = std::function<std::unique_ptr<Input>(int id, InputHandlers handlers)>;
    // Lists the devices there are now; every device must be closed first. Throws OpenError.
    using Searcher = std::function<std::vector<MidiDevice>()>;

    DeviceCatalogue(const std::vector<MidiDevice>& devices, DeviceOpener open_device,
                    std::string synth_name, SynthOpener open_synth, InputOpener open_input = {},
                    Searcher search = {});

    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
    [[nodiscard]] std::size_t synth_index() const { return entries_.size() - 1; }
    [[nodiscard]] std::optional<std::size_t> index_of_device(int id) const;

    // Where a device sits among those of its name: several devices of one kind share a name, and
    // a device found again after a search is told by its place among them.
    struct Place {
        std::string name;
        std::size_t nth;  // 0 for the first of that name
    };
    // The place of device output `index`; nothing for the synthesizer or an index out of range.
    [[nodiscard]] std::optional<Place> output_place(std::size_t index) const;
    // The device output at that place, if there is one.
    [[nodiscard]] std::optional<std::size_t> index_of_output(const Place& place) const;

    // Opens entry `index` and sends `program` before any other message. Throws OpenError for a
    // PortMidi device, SynthError for the synthesizer; nothing is left open then.
    [[nodiscard]] std::unique_ptr<Output> open(std::size_t index, int program) const;
    // What opens the synthesizer, to be called on another thread, where the catalogue may have
    // gone by the time it returns.
    [[nodiscard]] const SynthOpener& synth_opener() const { return open_synth_; }

    [[nodiscard]] const std::vector<InputEntry>& inputs() const { return inputs_; }
    [[nodiscard]] std::optional<Place> input_place(std::size_t index) const;
    [[nodiscard]] std::optional<std::size_t> index_of_input(const Place& place) const;
    // Opens input `index` (of inputs()); throws OpenError.
    [[nodiscard]] std::unique_ptr<Input> open_input(std::size_t index,
                                                    InputHandlers handlers) const;

    // Lists the devices anew; every device it opened must be closed first. Throws OpenError,
    // and lists only the synthesizer then.
    void search_again();

private:
    void list(const std::vector<MidiDevice>& devices);

    DeviceOpener open_device_;
    std::string synth_name_;
    SynthOpener open_synth_;
    InputOpener open_input_;
    Searcher search_;
    std::vector<Entry> entries_;
    std::vector<InputEntry> inputs_;
};

}  // namespace midi
