#pragma once

#include <string>
#include <string_view>

namespace midi {

// A device as PortMidi lists it; its id is its place in the list.
struct MidiDevice {
    int id;
    std::string name;
    std::string interface;  // "ALSA" on Linux
    bool output;            // an input otherwise
};

// How the program names a device in what it says: MIDI device 3 "FLUID Synth".
[[nodiscard]] inline std::string device_text(int id, std::string_view name = {}) {
    std::string text = "MIDI device " + std::to_string(id);
    if (!name.empty()) {
        text.append(" \"").append(name).append("\"");
    }
    return text;
}

}  // namespace midi
