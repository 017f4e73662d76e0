// The catalogue of outputs (PortMidi's, then the built-in synthesizer), and the shared output that
// forwards to the one in use, swaps it whole and lets one call through at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "doubles/recording_output.h"
#include "midi/device_catalogue.h"
#include "midi/portmidi_port.h"
#include "midi/shared_output.h"
#include "support/portmidi_fixture.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::PortMidiTest;
using support::Written;

// Two numberings meet here: a device's id is its place in PortMidi's list, inputs included, while
// an entry's index counts only what the catalogue offers. The FLUID synth is device 3 but entry 1.
TEST_F(PortMidiTest, TheCatalogueListsTheOutputsInOrderThenTheSynthesizer) {
    pm().devices = {{"Midi Through Port-0"},
                    {"Midi Through Port-0", false},
                    {"USB Keyboard", false},
                    {"FLUID Synth (4242)"}};
    auto portmidi = midi::PortMidi::initialise();
    std::vector<int> synth_programs;
    doubles::Recording synth_sound;
    // Both openers capture locals by reference, so the PortMidi handle and the recordings are
    // declared before the catalogue and outlive it.
    const midi::DeviceCatalogue outputs(
        portmidi->devices(),
        [&](int id, int program) { return portmidi->open_output(id, program); }, "built-in",
        [&](int program) {
            synth_programs.push_back(program);
            return std::make_unique<doubles::RecordingOutput>(synth_sound);
        });

    std::vector<std::pair<std::string, std::optional<int>>> entries;
    for (const auto& entry : outputs.entries()) {
        entries.emplace_back(entry.name, entry.device);
    }
    EXPECT_EQ(entries, (decltype(entries){{"Midi Through Port-0", 0},
                                          {"FLUID Synth (4242)", 3},
                                          {"built-in", std::nullopt}}));
    EXPECT_EQ(outputs.synth_index(), 2u);
    EXPECT_EQ(outputs.index_of_device(3), 1u);
    EXPECT_EQ(outputs.index_of_device(2), std::nullopt);  // an input

    // Opening goes by entry index: 1 must reach device 3, and the program given is sent to it at
    // once as a program change.
    auto fluid = outputs.open(1, 24);
    EXPECT_EQ(pm().written_to[3], (Written{{0xC0, 24, 0}}));
    // Entry 2 has no device id, so the synthesizer's opener is called, with the program passed on
    // to it.
    auto synth = outputs.open(2, 73);
    EXPECT_EQ(synth_programs, std::vector<int>{73});

    // Without PortMidi there is only the synthesizer.
    EXPECT_EQ(midi::DeviceCatalogue({}, {}, "built-in", {}).entries().size(), 1u);
}

// ---- the shared output ------------------------------------------------------------------------

TEST(SharedOutput, ForwardsToTheOutputInUseAndSwapsItWhole) {
    // Each output writes to its own recording, which is still readable after the output is closed
    // or destroyed and shows which of the two received a message.
    doubles::Recording first, second;
    midi::SharedOutput shared(std::make_unique<doubles::RecordingOutput>(first));
    shared.note_on(60, 127);
    std::unique_ptr<midi::Output> old =
        shared.replace(std::make_unique<doubles::RecordingOutput>(second));
    // This goes straight to the old output, not through the shared one, which already forwards to
    // the second. The note off must therefore appear in the first recording, before its closing.
    old->note_off(60, 127);  // handed back still open, for its notes to be ended
    old->close();
    shared.set_instrument(16);
    shared.close();
    shared.note_on(62, 127);  // nothing is sent after closing
    EXPECT_EQ(first.sent, (std::vector<Sent>{on(60, 127), off(60, 127), doubles::closed()}));
    EXPECT_EQ(second.sent, (std::vector<Sent>{program(16), doubles::closed()}));
    EXPECT_EQ(midi::SharedOutput().replace(nullptr), nullptr);  // none in use: nothing happens
}

// Two threads send different notes through one shared output with no locking of their own, so
// keeping the calls apart is left to the shared output.
TEST(SharedOutput, CallsFromSeveralThreadsReachTheOutputOneAtATime) {
    doubles::Recording recording;
    midi::SharedOutput shared(std::make_unique<doubles::RecordingOutput>(recording));
    constexpr int each = 20000;
    {
        // A jthread joins when destroyed, so the end of the enclosing block waits for both loops.
        // Only then is the recording read, with nobody still writing to it.
        std::jthread keyboard([&] {
            for (int i = 0; i < each; ++i) {
                shared.note_on(60, 127);
            }
        });
        std::jthread playback([&] {
            for (int i = 0; i < each; ++i) {
                shared.note_off(72, 100);
            }
        });
    }
    // 40000 messages in all, of which exactly 20000 must be the intact note on: a message lost or
    // mixed with another would upset one of the two counts.
    EXPECT_EQ(recording.sent.size(), 2u * each);
    EXPECT_EQ(std::count(recording.sent.begin(), recording.sent.end(), on(60, 127)), each);
}

}  // namespace
