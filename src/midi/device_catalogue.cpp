/*
 * Keeps the lists of outputs and inputs that can be chosen and opens an entry through the
 * functions handed to the constructor. list() builds both lists, at construction and again on each
 * search, after which earlier indexes may point elsewhere. A caller therefore turns an index into
 * a Place before search_again() and back into an index after it.
 */
#include "midi/device_catalogue.h"

namespace midi {

DeviceCatalogue::DeviceCatalogue(const std::vector<MidiDevice>& devices, DeviceOpener open_device,
                                 std::string synth_name, SynthOpener open_synth,
                                 InputOpener open_input, Searcher search)
    : open_device_(std::move(open_device)),
      synth_name_(std::move(synth_name)),
      open_synth_(std::move(open_synth)),
      open_input_(std::move(open_input)),
      search_(std::move(search)) {
    list(devices);
}

void DeviceCatalogue::list(const std::vector<MidiDevice>& devices) {
    entries_.clear();
    inputs_.clear();
    for (const MidiDevice& device : devices) {
        if (device.output) {
            entries_.push_back({device.name, device.id});
        } else {
            inputs_.push_back({device.name, device.id});
        }
    }
    // Added last, whatever was found: synth_index() counts on it, and the list of outputs is never
    // empty.
    entries_.push_back({synth_name_, std::nullopt});
}

std::optional<std::size_t> DeviceCatalogue::index_of_device(int id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // The synthesizer's empty id equals no number, so it is never found here.
        if (entries_[i].device == id) {
            return i;
        }
    }
    return std::nullopt;
}

namespace {

// Counts the earlier entries of the same name. With outputs A, B, A, index 2 gives A with nth 1,
// while index 1 gives B with nth 0.
template <typename Entries, typename Counts>
std::optional<DeviceCatalogue::Place> place_in(const Entries& entries, std::size_t index,
                                               Counts counts) {
    if (index >= entries.size() || !counts(entries[index])) {
        return std::nullopt;
    }
    DeviceCatalogue::Place place{entries[index].name, 0};
    for (std::size_t i = 0; i < index; ++i) {
        if (counts(entries[i]) && entries[i].name == place.name) {
            ++place.nth;
        }
    }
    return place;
}

// The reverse of place_in, with the same filter. The count goes up only on a matching name: for A
// with nth 1 in A, B, A, index 0 raises it to 1 and index 2 is returned.
template <typename Entries, typename Counts>
std::optional<std::size_t> index_in(const Entries& entries, const DeviceCatalogue::Place& place,
                                    Counts counts) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (counts(entries[i]) && entries[i].name == place.name && seen++ == place.nth) {
            return i;
        }
    }
    return std::nullopt;
}

// Keeps the synthesizer out of the places, even if a device bears the same name.
constexpr auto is_device = [](const DeviceCatalogue::Entry& entry) {
    return entry.device.has_value();
};
constexpr auto any_input = [](const DeviceCatalogue::InputEntry&) { return true; };

}  // namespace

std::optional<DeviceCatalogue::Place> DeviceCatalogue::output_place(std::size_t index) const {
    return place_in(entries_, index, is_device);
}

std::optional<std::size_t> DeviceCatalogue::index_of_output(const Place& place) const {
    return index_in(entries_, place, is_device);
}

std::unique_ptr<Output> DeviceCatalogue::open(std::size_t index, int program) const {
    // An index out of range throws std::out_of_range before anything is opened.
    const Entry& entry = entries_.at(index);
    if (entry.device) {
        return open_device_(*entry.device, program);
    }
    return open_synth_(program);
}

std::optional<DeviceCatalogue::Place> DeviceCatalogue::input_place(std::size_t index) const {
    return place_in(inputs_, index, any_input);
}

std::optional<std::size_t> DeviceCatalogue::index_of_input(const Place& place) const {
    return index_in(inputs_, place, any_input);
}

std::unique_ptr<Input> DeviceCatalogue::open_input(std::size_t index,
                                                   InputHandlers handlers) const {
    return open_input_(inputs_.at(index).device, std::move(handlers));
}

void DeviceCatalogue::search_again() {
    // Without a searcher the lists stay as they are.
    if (!search_) {
        return;
    }
    try {
        // The search finishes before list() clears anything, so its result replaces the old
        // entries as a whole.
        list(search_());
    } catch (...) {
        // The old device ids may no longer hold after a failed search, so they are dropped; the
        // synthesizer remains, now at index 0, and the caller still gets the exception.
        list({});
        throw;
    }
}

}  // namespace midi
