#include "midi/through_port.h"

#include <algorithm>

namespace midi {
namespace {

// The sequencer's own client (timer, announcements), which PortMidi never lists.
constexpr int SYSTEM_CLIENT = 0;
// snd-seq-dummy, the kernel's "Midi Through" client, always has this number.
constexpr int THROUGH_CLIENT = 14;

// The sequencer port behind PortMidi's device `id`. PortMidi lists every port of every client
// but the system's that can be subscribed to: as an output when it can be written, then as an
// input when it can be read.
const SequencerPort* port_of_device(const std::vector<SequencerPort>& ports, int id) {
    int index = 0;
    for (const SequencerPort& port : ports) {
        if (port.client == SYSTEM_CLIENT) {
            continue;
        }
        for (const bool listed : {port.writable, port.readable}) {
            if (listed && index++ == id) {
                return &port;
            }
        }
    }
    return nullptr;
}

bool sounds(const PortReader& reader) {
    return reader.type && (*reader.type & port_type::SOUNDING) != 0;
}

std::string address(const SequencerPort& port) {
    return std::to_string(port.client) + ":" + std::to_string(port.port);
}

// Who reads from the port, none of which sounds: "nothing reads from it", or the readers named.
std::string readers_text(const std::vector<PortReader>& readers) {
    if (readers.empty()) {
        return "nothing reads from it";
    }
    std::string names;
    for (const PortReader& reader : readers) {
        names += (names.empty() ? "" : ", ") + reader.name +
                 (reader.type ? "" : " (of a type the sequencer would not tell)");
    }
    return "only " + names + " read" + (readers.size() == 1 ? "s" : "") +
           " from it, and none of them is a synthesizer or hardware";
}

}  // namespace

bool looks_like_through_port(const MidiDevice& device) {
    return device.interface == "ALSA" && device.output && device.name.starts_with("Midi Through");
}

std::optional<std::string> silent_through_port(const std::vector<MidiDevice>& devices, int id,
                                               const std::function<SequencerPorts()>& ask) {
    if (id < 0 || static_cast<std::size_t>(id) >= devices.size()) {
        return std::nullopt;
    }
    const MidiDevice& device = devices[static_cast<std::size_t>(id)];
    // The kernel names its through ports so; any other port plays or is listened to, and the
    // sequencer need not be asked (which costs a start-up the parsing of ALSA's configuration).
    if (!looks_like_through_port(device)) {
        return std::nullopt;
    }
    const SequencerPorts sequencer = ask();
    const SequencerPort* port = sequencer.ports ? port_of_device(*sequencer.ports, id) : nullptr;
    if (port == nullptr || port->name != device.name || !port->writable) {
        // The sequencer cannot say which port this is: only the name is left to go by, and a
        // through port that cannot be asked about is taken to be silent.
        return device_text(device.id, device.name) +
               " looks like ALSA's through port, and the ALSA sequencer cannot be asked who "
               "reads from it (" +
               (sequencer.ports ? "its ports have changed" : sequencer.error) + ")";
    }
    if (!port->kernel_client || port->client != THROUGH_CLIENT ||
        std::ranges::any_of(port->readers, sounds)) {
        return std::nullopt;
    }
    return device_text(device.id, device.name) + " is ALSA's through port " + address(*port) +
           " and " + readers_text(port->readers);
}

}  // namespace midi
