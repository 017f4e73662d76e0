// Is device 0 ALSA's silent through port, by who reads from it as the ALSA sequencer tells.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/through_port.h"

namespace {

// Builds a sequencer port with the fields these tests vary. `kernel` tells the real through port
// from a user program's port of the same name, and `readable` is false for a port that only takes
// notes in.
midi::SequencerPort port(int client, int number, std::string name, bool kernel,
                         std::vector<midi::PortReader> readers = {}, bool readable = true) {
    return {client, number, std::move(name), kernel, true, readable, std::move(readers)};
}

namespace types = midi::port_type;

// Readers as they subscribe to the through port on real systems.
const midi::PortReader pipewire_bridge{129, 0, "129:0 \"Midi-Bridge\" of PipeWire-RT-Event",
                                       types::MIDI_GENERIC | types::APPLICATION};
// One `SYNTHESIZER` bit is enough to count as something that sounds, even though the `APPLICATION`
// bit it shares with the bridge is not.
const midi::PortReader fluidsynth{
    130, 0, "130:0 \"Synth input port\" of FLUID Synth",
    types::MIDI_GENERIC | types::MIDI_GM | types::SYNTHESIZER | types::APPLICATION};
// Has no synthesizer bit: it counts as sounding because of `HARDWARE`, since the notes leave the
// computer for a real device.
const midi::PortReader usb_synth{20, 0, "20:0 \"SC-8850 MIDI 1\" of SC-8850",
                                 types::MIDI_GENERIC | types::HARDWARE | types::PORT};
// The type is missing, as for a reader that left between being listed and being asked about. It
// must not count as sounding, and the reason has to say that its type is unknown.
const midi::PortReader gone{131, 0, "131:0", std::nullopt};

// One row of the table: what PortMidi lists, what the sequencer answers, and the verdict expected
// for device 0.
struct ThroughCase {
    const char* name;
    std::vector<midi::MidiDevice> devices;
    // Either a list of ports with an empty error, or no list and the text of the error that kept
    // the sequencer from answering.
    midi::SequencerPorts sequencer;
    const char* silent;  // what the reason says, or nullptr when the device may sound
};

// Device 0 is the output side of the through port, with its input side and a synthesizer after it.
// Rows that share this list differ only in what the sequencer says.
const std::vector<midi::MidiDevice> through_first{{0, "Midi Through Port-0", "ALSA", true},
                                                  {1, "Midi Through Port-0", "ALSA", false},
                                                  {2, "FLUID Synth (4242)", "ALSA", true}};

// The bridge also reads from the announce port 0:1. With an empty `readers`, a check that gathered
// readers from every port, not from 14:0 alone, would wrongly find the bridge there.
midi::SequencerPorts ports_with_through(std::vector<midi::PortReader> readers) {
    // The system client's ports come first and PortMidi lists none of them.
    return {{{port(0, 0, "Timer", true), port(0, 1, "Announce", true, {pipewire_bridge}),
              port(14, 0, "Midi Through Port-0", true, std::move(readers)),
              port(128, 0, "FLUID Synth (4242)", false, {}, false)}},
            {}};
}

TEST(SilentThroughPort, IsTheThroughPortWithNothingThatSoundsReadingFromIt) {
    // When the sequencer cannot answer, or its ports no longer match the list, the verdict is
    // silent with a reason that says so. A user client's port of that name, and a device of
    // another interface, may sound.
    const std::vector<ThroughCase> cases{
        {"nothing reading", through_first, ports_with_through({}),
         "MIDI device 0 \"Midi Through Port-0\" is ALSA's through port 14:0 and nothing reads "
         "from it"},
        {"a bridge alone", through_first, ports_with_through({pipewire_bridge}),
         "is ALSA's through port 14:0 and only 129:0 \"Midi-Bridge\" of PipeWire-RT-Event reads "
         "from it, and none of them is a synthesizer or hardware"},
        {"a synthesizer alone", through_first, ports_with_through({fluidsynth}), nullptr},
        {"a hardware port", through_first, ports_with_through({usb_synth}), nullptr},
        {"a bridge together with a synthesizer", through_first,
         ports_with_through({pipewire_bridge, fluidsynth}), nullptr},
        {"a reader whose type cannot be read", through_first, ports_with_through({gone}),
         "only 131:0 (of a type the sequencer would not tell) reads from it"},
        {"sequencer cannot be asked",
         through_first,
         {std::nullopt, "No such file or directory"},
         "looks like ALSA's through port, and the ALSA sequencer cannot be asked who reads from "
         "it (No such file or directory)"},
        {"a port named like the through port in a user client",
         through_first,
         {{{port(129, 0, "Midi Through Port-0", false)}}, {}},
         nullptr},
        {"ports changed since PortMidi listed them",
         through_first,
         {{{port(14, 0, "Something Else", true)}}, {}},
         "its ports have changed"},
        {"device 0 is a synthesizer",
         {{0, "FLUID Synth (4242)", "ALSA", true}},
         {{{port(128, 0, "FLUID Synth (4242)", false, {}, false)}}, {}},
         nullptr},
        {"device 0 is not ALSA's",
         {{0, "Midi Through Port-0", "CoreMIDI", true}},
         {std::nullopt, "none"},
         nullptr},
    };
    // Only a piece of the reason is compared, so a row need not spell out the whole sentence; the
    // row's name goes into the failure message.
    for (const ThroughCase& c : cases) {
        const std::optional<std::string> silent =
            midi::silent_through_port(c.devices, 0, [&] { return c.sequencer; });
        if (c.silent == nullptr) {
            EXPECT_EQ(silent, std::nullopt) << c.name;
        } else {
            // An assertion that ends the test, because the next line reads the text inside
            // `silent`.
            ASSERT_TRUE(silent) << c.name;
            EXPECT_NE(silent->find(c.silent), std::string::npos) << c.name << ": " << *silent;
        }
    }
}

TEST(SilentThroughPort, FindsTheDeviceAmongInputsAndOutputsAsPortMidiListsThem) {
    // PortMidi lists a port that can be both as an output, then as an input.
    const std::vector<midi::MidiDevice> devices{{0, "Keyboard", "ALSA", true},
                                                {1, "Keyboard", "ALSA", false},
                                                {2, "Midi Through Port-0", "ALSA", true},
                                                {3, "Midi Through Port-0", "ALSA", false}};
    // The sequencer lists each port once while PortMidi lists it twice, so device 2 is the second
    // port here. Taking the device number as a position among the sequencer's ports would miss it.
    const midi::SequencerPorts sequencer{
        {{port(20, 0, "Keyboard", false), port(14, 0, "Midi Through Port-0", true)}}, {}};
    // Counts the questions put to the sequencer. The input and the device of another name are both
    // settled from PortMidi's list alone, so the count stays at 1.
    int asked = 0;
    const auto ask = [&] {
        ++asked;
        return sequencer;
    };
    EXPECT_TRUE(midi::silent_through_port(devices, 2, ask));
    EXPECT_FALSE(midi::silent_through_port(devices, 3, ask));  // an input sounds nothing
    EXPECT_EQ(asked, 1);
    // A port of another name is not the through port: start-up does not wait on the sequencer.
    EXPECT_FALSE(midi::silent_through_port(devices, 0, ask));
    EXPECT_EQ(asked, 1);
}

}  // namespace
