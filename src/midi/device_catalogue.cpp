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
    entries_.push_back({synth_name_, std::nullopt});
}

std::optional<std::size_t> DeviceCatalogue::index_of_device(int id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].device == id) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> DeviceCatalogue::index_of_output(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].device && entries_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::unique_ptr<Output> DeviceCatalogue::open(std::size_t index, int program) const {
    const Entry& entry = entries_.at(index);
    if (entry.device) {
        return open_device_(*entry.device, program);
    }
    return open_synth_(program);
}

std::optional<std::size_t> DeviceCatalogue::index_of_input(std::string_view name) const {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (inputs_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::unique_ptr<Input> DeviceCatalogue::open_input(std::size_t index, InputHandler on_message,
                                                   FailureHandler on_failure) const {
    return open_input_(inputs_.at(index).device, std::move(on_message), std::move(on_failure));
}

void DeviceCatalogue::search_again() {
    if (!search_) {
        return;
    }
    try {
        list(search_());
    } catch (...) {
        list({});
        throw;
    }
}

}  // namespace midi
