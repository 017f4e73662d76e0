// PortMidi's outputs, over the double of its functions: opening, the bytes sent, closing, every
// failure on the way, and the last words before the program ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "doubles/fake_portmidi.h"
#include "midi/instruments.h"
#include "midi/messages.h"
#include "midi/portmidi_port.h"
#include "support/portmidi_fixture.h"

namespace {

using support::PortMidiTest;
using support::Written;

// The call log is compared whole, so an extra, missing or reordered PortMidi call fails here, as
// does a program change sent before the stream is open.
TEST_F(PortMidiTest, OpensADeviceAndSendsTheProgramFirst) {
    auto portmidi = midi::PortMidi::initialise();
    auto port = portmidi->open_output(0, 0);
    EXPECT_EQ(pm().calls,
              (std::vector<std::string>{"Pm_Initialize", "Pm_CountDevices", "Pm_GetDeviceInfo 0",
                                        "Pm_OpenOutput 0", "Pm_WriteShort 0"}));
    // 0xC0 is a program change on channel 0. The program is the 0 passed to open_output(), and the
    // last byte is 0 because a program change has only one data byte.
    EXPECT_EQ(pm().written, (Written{{0xC0, 0x00, 0x00}}));
}

// The status byte is the kind of message with the channel in its low four bits: 0x90 with channel
// 9 gives 0x99, 0x80 with 9 gives 0x89, and 0x90 with 15 gives 0x9F.
TEST_F(PortMidiTest, SendsEachMessageOnChannelZeroAndTheClicksOnTheirOwn) {
    auto portmidi = midi::PortMidi::initialise();
    auto port = portmidi->open_output(0, 0);
    // Goes out as a second program change, {0xC0, 0x49, 0x00}, after the one sent on opening.
    port->set_instrument(midi::instrument_program("フルート"));
    port->note_on(60, 127);
    port->note_off(60, 127);
    port->note_on(85, 100);
    port->note_off(85, 3);  // a note off carries the caller's release velocity
    port->channel_note_on(9, 76, 100);
    port->channel_note_off(9, 76, 100);
    port->channel_note_on(15, 77, 70);
    EXPECT_EQ(pm().written, (Written{{0xC0, 0x00, 0x00},
                                     {0xC0, 0x49, 0x00},
                                     {0x90, 60, 127},
                                     {0x80, 60, 127},
                                     {0x90, 85, 100},
                                     {0x80, 85, 3},
                                     {0x99, 76, 100},
                                     {0x89, 76, 100},
                                     {0x9F, 77, 70}}));
}

TEST_F(PortMidiTest, ClosesEachStreamOnceAndTerminatesOnceAtTheEnd) {
    pm().devices = {{"First"}, {"Second"}};
    auto portmidi = midi::PortMidi::initialise();
    auto first = portmidi->open_output(0, 0);
    first->close();
    first->close();
    first->note_on(60, 127);                    // nothing may reach a closed stream
    auto second = portmidi->open_output(1, 0);  // PortMidi stays initialised in between
    // The third chance to close this stream, after two calls of close(); the count below must
    // still be 1.
    first.reset();
    second.reset();  // the destructor closes a stream left open
    EXPECT_EQ(std::count(pm().calls.begin(), pm().calls.end(), "Pm_Close 0"), 1);
    EXPECT_EQ(pm().open_streams, 0);
    // Closing the last stream does not terminate PortMidi; only destroying the PortMidi object
    // does, as the next lines check.
    EXPECT_EQ(pm().initialised, 1);
    portmidi.reset();
    EXPECT_EQ(pm().calls.back(), "Pm_Terminate");
    EXPECT_EQ(std::count(pm().calls.begin(), pm().calls.end(), "Pm_Terminate"), 1);
    EXPECT_EQ(pm().initialised, 0);
    // Just the program change from each opening: the note on sent after close() wrote nothing.
    EXPECT_EQ(pm().written, (Written{{0xC0, 0, 0}, {0xC0, 0, 0}}));
}

// Initialising throws, so no object is left whose destructor could terminate PortMidi; the count
// must be back at 0 by the time the error is caught.
TEST_F(PortMidiTest, AFailedInitialisationLeavesPortMidiTerminated) {
    pm().initialise_result = pmInsufficientMemory;
    try {
        auto portmidi = midi::PortMidi::initialise();
        FAIL() << "initialise() succeeded";
    } catch (const midi::OpenError& error) {
        EXPECT_EQ(error.step(), midi::OpenStep::initialise);
        EXPECT_EQ(error.reason(), "PortMidi: `Insufficient memory'");
    }
    EXPECT_EQ(pm().initialised, 0);
}

// One way for open_output() to fail. `arrange` is a plain function pointer, so its lambdas can
// capture nothing; `name` becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores; `reason` need only occur within the error's reason.
struct OpenFailure {
    const char* name;
    void (*arrange)(fake_portmidi::State&);
    midi::OpenStep step;
    const char* reason;
};

// Not derived from PortMidiTest, so the test body resets the double itself; otherwise one row's
// failure could leak into the next.
class PortMidiOpenFailure : public testing::TestWithParam<OpenFailure> {};

TEST_P(PortMidiOpenFailure, NamesTheStepAndLeavesNothingOpen) {
    fake_portmidi::reset();
    // Must come before initialise(), so that the changed devices are the ones PortMidi finds.
    GetParam().arrange(fake_portmidi::state());
    auto portmidi = midi::PortMidi::initialise();
    try {
        auto port = portmidi->open_output(0, 0);
        FAIL() << "open_output() succeeded";
    } catch (const midi::OpenError& error) {
        EXPECT_EQ(error.step(), GetParam().step);
        EXPECT_NE(error.reason().find(GetParam().reason), std::string::npos) << error.reason();
        EXPECT_NE(std::string(error.what()).find(error.reason()), std::string::npos);
    }
    // Matters most for the first_program row: there the stream is already open when the write
    // fails, so it has to be closed before the error leaves open_output().
    EXPECT_EQ(fake_portmidi::state().open_streams, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, PortMidiOpenFailure,
    testing::Values(OpenFailure{"no_device", [](auto& s) { s.devices.clear(); },
                                midi::OpenStep::find_device, "no MIDI devices"},
                    OpenFailure{"input_only", [](auto& s) { s.devices[0].output = false; },
                                midi::OpenStep::device_is_output, "Fake Synth"},
                    OpenFailure{"open",
                                [](auto& s) {
                                    // A host error takes its text from the host, so this row sets
                                    // the result and the text together.
                                    s.devices[0].open_result = pmHostError;
                                    s.host_error = "ALSA: device busy";
                                },
                                midi::OpenStep::open_device, "ALSA: device busy"},
                    OpenFailure{"first_program", [](auto& s) { s.write_results = {pmBadPtr}; },
                                midi::OpenStep::first_program_change, "Bad pointer"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure is reported only if the write before it succeeded. Of the five writes, the first is
// reported, the second and third are silent, the fourth succeeds, and so the fifth is reported
// again.
TEST_F(PortMidiTest, ReportsAFailingDeviceOnceUntilItRecovers) {
    auto portmidi = midi::PortMidi::initialise();
    std::vector<std::string> reported;
    portmidi->set_write_error_handler(
        [&](const std::string& reason) { reported.push_back(reason); });
    auto port = portmidi->open_output(0, 0);
    pm().host_error = "ALSA: device unplugged";
    // Set after opening, because the program change sent on opening is a write too and would use
    // up the first result.
    pm().write_results = {pmHostError, pmHostError, pmHostError, pmNoError, pmBadPtr};
    for (int i = 0; i < 5; ++i) {
        port->note_on(60 + i, 127);
    }
    EXPECT_EQ(reported,
              (std::vector<std::string>{"ALSA: device unplugged", "PortMidi: `Bad pointer'"}));
}

// Notes are tracked by output, channel and number: note 76 ends on channel 0 of the first output
// but still sounds on channel 9, so only 0x89 is expected for it.
TEST_F(PortMidiTest, TheLastWordsEndWhatStillSoundsOnEveryOpenOutputAndNothingElse) {
    pm().devices = {{"Synth A"}, {"Synth B"}, {"Synth C"}};
    auto portmidi = midi::PortMidi::initialise();
    auto a = portmidi->open_output(0, 0);
    auto b = portmidi->open_output(1, 0);
    auto closed = portmidi->open_output(2, 0);
    a->note_on(60, 127);
    a->note_on(64, 127);
    a->note_off(64, 127);
    a->note_on(67, 100);
    a->note_on(67, 0);               // a note on without velocity ends the note
    a->channel_note_on(9, 76, 100);  // a click, the same note as a chord's on channel 0
    a->note_on(76, 100);
    a->note_off(76, 100);
    b->note_on(72, 90);
    b->control_change(midi::SUSTAIN_PEDAL, 127);
    // Left sounding when its port closes, to show that the last words skip a closed output.
    closed->note_on(48, 127);
    closed->close();
    // Taken after the close, so that only what the last words write is compared.
    const std::size_t before = pm().written.size();
    EXPECT_TRUE(midi::PortMidi::end_notes_before_exit(std::chrono::milliseconds(10)));
    // The first output still has 60 and the click; 64 had its note off and 67 its zero velocity.
    // The second has 72 and a pedal held down, which is released by controller 64 at value 0,
    // after its note.
    EXPECT_EQ(Written(pm().written.begin() + static_cast<long>(before), pm().written.end()),
              (Written{{0x80, 60, 0}, {0x89, 76, 0}, {0x80, 72, 0}, {0xB0, 64, 0}}));
    EXPECT_EQ(fake_portmidi::written_to(0).back(), (fake_portmidi::Bytes{0x89, 76, 0}));
    // Said once: nothing is left to end.
    EXPECT_TRUE(midi::PortMidi::end_notes_before_exit(std::chrono::milliseconds(10)));
    EXPECT_EQ(pm().written.size(), before + 4);
}

TEST_F(PortMidiTest, TheLastWordsGiveUpOnAPortMidiCallThatIsStuck) {
    auto portmidi = midi::PortMidi::initialise();
    auto port = portmidi->open_output(0, 0);
    // Leaves a note to end, so that an unchanged count below means giving up and not having
    // nothing to do.
    port->note_on(60, 127);
    // Another thread stuck inside PortMidi, holding it.
    std::promise<void> stuck;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set after this thread's own initialise(), which would otherwise block here for good. The
    // lambda refers to locals of the test, so the other thread must be joined before they go.
    pm().on_initialise = [&](fake_portmidi::State&) {
        stuck.set_value();
        released.wait();
    };
    std::thread other([] { static_cast<void>(midi::PortMidi::initialise()); });
    // Without this wait the last words could run before the other thread is inside PortMidi, and
    // succeed.
    stuck.get_future().wait();
    const std::size_t before = pm().written.size();
    EXPECT_FALSE(midi::PortMidi::end_notes_before_exit(std::chrono::milliseconds(20)));
    EXPECT_EQ(pm().written.size(), before);
    // Must precede join(): the other thread returns only once released.
    release.set_value();
    other.join();
}

}  // namespace
