#pragma once

#include <string>

namespace midi {

// A device as PortMidi lists it; its id is its place in the list.
struct MidiDevice {
    int id;
    std::string name;
    std::string interface;  // "ALSA" on Linux
    bool output;            // an input otherwise
};

}  // namespace midi
