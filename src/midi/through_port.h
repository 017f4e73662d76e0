#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_device.h"

namespace midi {

// ALSA's port types (SND_SEQ_PORT_TYPE_*), as far as they say whether a port makes sound. Written
// out here so that the rule below needs no ALSA to build.
namespace port_type {
inline constexpr unsigned MIDI_GENERIC = 1u << 1;
inline constexpr unsigned MIDI_GM = 1u << 2;
inline constexpr unsigned MIDI_GS = 1u << 3;
inline constexpr unsigned MIDI_XG = 1u << 4;
inline constexpr unsigned MIDI_MT32 = 1u << 5;
inline constexpr unsigned MIDI_GM2 = 1u << 6;
inline constexpr unsigned SYNTH = 1u << 10;
inline constexpr unsigned DIRECT_SAMPLE = 1u << 11;
inline constexpr unsigned SAMPLE = 1u << 12;
inline constexpr unsigned HARDWARE = 1u << 16;
inline constexpr unsigned SYNTHESIZER = 1u << 18;
inline constexpr unsigned PORT = 1u << 19;
inline constexpr unsigned APPLICATION = 1u << 20;
// A synthesizer of some kind, or a port that leads out to hardware (a sound card's MIDI port,
// a USB device). Bridges and other programs' ports are typed as applications only.
inline constexpr unsigned SOUNDING = MIDI_GM | MIDI_GS | MIDI_XG | MIDI_MT32 | MIDI_GM2 | SYNTH |
                                     DIRECT_SAMPLE | SAMPLE | HARDWARE | SYNTHESIZER | PORT;
}  // namespace port_type

// A port subscribed to read from another.
struct PortReader {
    int client;
    int port;
    std::string name;              // "client:port name", for what the program says
    std::optional<unsigned> type;  // nothing when the sequencer could not say
};

// A port of the ALSA sequencer, as far as it matters for telling whether a device makes sound.
struct SequencerPort {
    int client;
    int port;
    std::string name;
    bool kernel_client;
    bool writable;  // others may subscribe to write to it: PortMidi lists it as an output
    bool readable;  // others may subscribe to read from it: PortMidi lists it as an input
    std::vector<PortReader> readers;
};

// The sequencer's ports, client by client and port by port, as PortMidi walks them.
struct SequencerPorts {
    std::optional<std::vector<SequencerPort>> ports;  // nothing when the sequencer cannot be asked
    std::string error;                                // why it cannot
};

// Whether PortMidi's device bears the name of ALSA's "Midi Through" port, which passes every
// message on to the ports that read from it and sounds nothing itself.
[[nodiscard]] bool looks_like_through_port(const MidiDevice& device);

// Why PortMidi device `id` would make no sound although it opens: it is ALSA's through port and
// nothing that reads from it sounds. Only a reader typed as a synthesizer or as hardware counts:
// a bridge such as PipeWire's or a2jmidid reads from every port and plays nothing. Where the
// sequencer cannot say, the answer is that the device is silent, so that the built-in
// synthesizer, which always plays, takes its place. Nothing when the device is another port, or
// the through port with a synthesizer behind it. The sequencer is asked, through `ask`, only
// about a device that bears a through port's name.
[[nodiscard]] std::optional<std::string> silent_through_port(
    const std::vector<MidiDevice>& devices, int id, const std::function<SequencerPorts()>& ask);

}  // namespace midi
