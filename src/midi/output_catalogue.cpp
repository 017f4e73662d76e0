/*
 * Lists the outputs to choose from and opens one by its place in that list, through whichever of
 * the two openers suits the entry.
 */
#include "midi/output_catalogue.h"

namespace midi {

OutputCatalogue::OutputCatalogue(const std::vector<MidiDevice>& devices, DeviceOpener open_device,
                                 std::string synth_name, SynthOpener open_synth)
    : open_device_(std::move(open_device)), open_synth_(std::move(open_synth)) {
    for (const MidiDevice& device : devices) {
        if (device.output) {
            entries_.push_back({device.name, device.id});
        }
    }
    // Stays last, since synth_index() takes the final entry for the synthesizer.
    entries_.push_back({std::move(synth_name), std::nullopt});
}

std::optional<std::size_t> OutputCatalogue::index_of_device(int id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // An empty device equals no id, so the synthesizer is never found here.
        if (entries_[i].device == id) {
            return i;
        }
    }
    return std::nullopt;
}

std::unique_ptr<Output> OutputCatalogue::open(std::size_t index, int program) const {
    // An index past the end throws std::out_of_range before anything is opened.
    const Entry& entry = entries_.at(index);
    if (entry.device) {
        return open_device_(*entry.device, program);
    }
    return open_synth_(program);
}

}  // namespace midi
