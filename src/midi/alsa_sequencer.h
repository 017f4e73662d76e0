#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_device.h"

namespace midi {

// A port of the ALSA sequencer, as far as it matters for telling whether a device makes sound.
struct SequencerPort {
    int client;
    int port;
    std::string name;
    bool kernel_client;
    bool writable;  // others may subscribe to write to it: PortMidi lists it as an output
    bool readable;  // others may subscribe to read from it: PortMidi lists it as an input
    int listeners;  // subscriptions reading from it
};

// The sequencer's ports, client by client and port by port, as PortMidi walks them.
struct SequencerPorts {
    std::optional<std::vector<SequencerPort>> ports;  // nothing when the sequencer cannot be asked
    std::string error;                                // why it cannot
};

// Asks the ALSA sequencer (Linux).
[[nodiscard]] SequencerPorts sequencer_ports();

// Why PortMidi device `id` would make no sound although it opens: ALSA's "Midi Through" port
// passes every message on to the ports that listen to it and sounds nothing itself. Nothing when
// the device is another port, or the through port with something listening. The sequencer is
// asked, through `ask`, only about a device that bears a through port's name.
[[nodiscard]] std::optional<std::string> silent_through_port(
    const std::vector<MidiDevice>& devices, int id,
    const std::function<SequencerPorts()>& ask = sequencer_ports);

}  // namespace midi
