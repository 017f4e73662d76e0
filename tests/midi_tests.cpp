/*
 * Tests the MIDI code against doubles: a fake PortMidi, outputs that record what they are sent,
 * and a clock that moves only as a test says. Notes go from a chord list or an input's messages
 * through an `Output`, and the tests compare the exact messages and, for playback, the fake time
 * of each. The PortMidi double is global state, so its tests reset it first. Tests of playback's
 * thread use the gated clock and wait for the thread to sleep before moving time, which keeps
 * their results exact.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "doubles/fake_clock.h"
#include "doubles/fake_portmidi.h"
#include "doubles/recording_output.h"
#include "midi/device_catalogue.h"
#include "midi/input_through.h"
#include "midi/instruments.h"
#include "midi/midi_file.h"
#include "midi/playback.h"
#include "midi/portmidi_port.h"
#include "midi/shared_output.h"
#include "midi/through_port.h"
#include "midi/worker.h"

namespace {

using doubles::bend;
using doubles::control;
using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using Written = std::vector<fake_portmidi::Bytes>;

// ---- PortMidi and its ports -------------------------------------------------------------------

class PortMidiTest : public testing::Test {
protected:
    // The double's state is global, so devices, queued results and recorded calls of the test
    // before would otherwise show up in this one.
    void SetUp() override { fake_portmidi::reset(); }
    fake_portmidi::State& pm() { return fake_portmidi::state(); }
};

// Opening is tied to an exact order of calls: the device is looked up before it is opened, and the
// program change is written as part of opening, so a port in the caller's hands already has its
// instrument.
TEST_F(PortMidiTest, OpensADeviceAndSendsTheProgramFirst) {
    auto portmidi = midi::PortMidi::initialise();
    auto port = portmidi->open_output(0, 0);
    EXPECT_EQ(pm().calls,
              (std::vector<std::string>{"Pm_Initialize", "Pm_CountDevices", "Pm_GetDeviceInfo 0",
                                        "Pm_OpenOutput 0", "Pm_WriteShort 0"}));
    EXPECT_EQ(pm().written, (Written{{0xC0, 0x00, 0x00}}));
}

// The first message comes from opening with program 0, the second from the flute, program 73 or
// 0x49. The statuses 0xC0, 0x90 and 0x80 all carry channel 0 in their low four bits.
TEST_F(PortMidiTest, SendsEachMessageOnChannelZero) {
    auto portmidi = midi::PortMidi::initialise();
    auto port = portmidi->open_output(0, 0);
    port->set_instrument(midi::instrument_program("フルート"));
    port->note_on(60, 127);
    port->note_off(60, 127);
    port->note_on(85, 100);
    port->note_off(85, 3);  // a note off carries the caller's release velocity
    EXPECT_EQ(pm().written, (Written{{0xC0, 0x00, 0x00},
                                     {0xC0, 0x49, 0x00},
                                     {0x90, 60, 127},
                                     {0x80, 60, 127},
                                     {0x90, 85, 100},
                                     {0x80, 85, 3}}));
}

// Two owners are in play: a port owns its stream, and the `PortMidi` object owns the library.
// Closing both ports leaves the library initialised, and it is terminated once, when the object
// goes.
TEST_F(PortMidiTest, ClosesEachStreamOnceAndTerminatesOnceAtTheEnd) {
    pm().devices = {{"First"}, {"Second"}};
    auto portmidi = midi::PortMidi::initialise();
    auto first = portmidi->open_output(0, 0);
    first->close();
    first->close();
    first->note_on(60, 127);                    // nothing may reach a closed stream
    auto second = portmidi->open_output(1, 0);  // PortMidi stays initialised in between
    first.reset();
    second.reset();  // the destructor closes a stream left open
    // Two calls of `close()` and the destructor all meet the first stream, yet PortMidi may be
    // told to close it only once.
    EXPECT_EQ(std::count(pm().calls.begin(), pm().calls.end(), "Pm_Close 0"), 1);
    EXPECT_EQ(pm().open_streams, 0);
    EXPECT_EQ(pm().initialised, 1);
    portmidi.reset();
    EXPECT_EQ(pm().calls.back(), "Pm_Terminate");
    EXPECT_EQ(std::count(pm().calls.begin(), pm().calls.end(), "Pm_Terminate"), 1);
    EXPECT_EQ(pm().initialised, 0);
    // One program change for each opening and nothing else: the note sent after `close()` was
    // dropped without an error.
    EXPECT_EQ(pm().written, (Written{{0xC0, 0, 0}, {0xC0, 0, 0}}));
}

// When initialising throws there is no object whose destructor could terminate PortMidi, so
// `initialise()` has to undo its own start before it throws.
TEST_F(PortMidiTest, AFailedInitialisationLeavesPortMidiTerminated) {
    pm().initialise_result = pmInsufficientMemory;
    try {
        auto portmidi = midi::PortMidi::initialise();
        // Reached only when nothing was thrown; without it, a success would pass the test without
        // checking anything.
        FAIL() << "initialise() succeeded";
    } catch (const midi::OpenError& error) {
        EXPECT_EQ(error.step(), midi::OpenStep::initialise);
        EXPECT_EQ(error.reason(), "PortMidi: `Insufficient memory'");
    }
    EXPECT_EQ(pm().initialised, 0);
}

// One way for opening to fail: `arrange` sets up the double, and `step` and `reason` say what the
// error must name.
struct OpenFailure {
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    void (*arrange)(fake_portmidi::State&);
    midi::OpenStep step;
    const char* reason;
};

class PortMidiOpenFailure : public testing::TestWithParam<OpenFailure> {};

TEST_P(PortMidiOpenFailure, NamesTheStepAndLeavesNothingOpen) {
    // This suite takes its fixture from `TestWithParam` and not from `PortMidiTest`, so it has to
    // reset the double itself, and do so before `arrange` changes it.
    fake_portmidi::reset();
    GetParam().arrange(fake_portmidi::state());
    auto portmidi = midi::PortMidi::initialise();
    try {
        auto port = portmidi->open_output(0, 0);
        FAIL() << "open_output() succeeded";
    } catch (const midi::OpenError& error) {
        EXPECT_EQ(error.step(), GetParam().step);
        EXPECT_NE(error.reason().find(GetParam().reason), std::string::npos) << error.reason();
        // `what()` must contain the reason, so code that shows only the exception's text still
        // tells the user what went wrong.
        EXPECT_NE(std::string(error.what()).find(error.reason()), std::string::npos);
    }
    // This matters most for the failing first program change: the stream is open by then, and
    // opening has to close it again before it throws.
    EXPECT_EQ(fake_portmidi::state().open_streams, 0);
}

// Listed in the order in which opening meets the steps. The last argument turns each `name` into a
// part of the test's name, for which GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, PortMidiOpenFailure,
    testing::Values(OpenFailure{"no_device", [](auto& s) { s.devices.clear(); },
                                midi::OpenStep::find_device, "no MIDI devices"},
                    OpenFailure{"input_only", [](auto& s) { s.devices[0].output = false; },
                                midi::OpenStep::device_is_output, "Fake Synth"},
                    OpenFailure{"open",
                                [](auto& s) {
                                    // A host error has no text of its own in the result code, so
                                    // the reason expected is the host's text, set on the next
                                    // line; other codes are described by PortMidi itself.
                                    s.devices[0].open_result = pmHostError;
                                    s.host_error = "ALSA: device busy";
                                },
                                midi::OpenStep::open_device, "ALSA: device busy"},
                    OpenFailure{"first_program", [](auto& s) { s.write_results = {pmBadPtr}; },
                                midi::OpenStep::first_program_change, "Bad pointer"}),
    [](const auto& info) { return std::string(info.param.name); });

// Playing on a dead device fails at every note, and a report for each would flood the listener.
// Reports are therefore sent on the change from working to failing, and a write that succeeds arms
// the next one.
TEST_F(PortMidiTest, ReportsAFailingDeviceOnceUntilItRecovers) {
    auto portmidi = midi::PortMidi::initialise();
    std::vector<std::string> reported;
    portmidi->set_write_error_handler(
        [&](const std::string& reason) { reported.push_back(reason); });
    auto port = portmidi->open_output(0, 0);
    pm().host_error = "ALSA: device unplugged";
    // One result for each of the five notes. The first failure is reported, the next two are not,
    // the fourth note succeeds, and the fifth fails anew and is reported with its own reason. They
    // are queued after opening, whose program change would use one up.
    pm().write_results = {pmHostError, pmHostError, pmHostError, pmNoError, pmBadPtr};
    for (int i = 0; i < 5; ++i) {
        port->note_on(60 + i, 127);
    }
    EXPECT_EQ(reported,
              (std::vector<std::string>{"ALSA: device unplugged", "PortMidi: `Bad pointer'"}));
}

// ---- input: PortMidi's input streams ----------------------------------------------------------

// The messages a PortMidi input hands on, gathered from its reading thread.
class Received {
public:
    // Called on the input's reading thread while the test waits on its own, so the list is touched
    // under the lock, and a waiting test is woken after each message.
    void add(const midi::InputMessage& message) {
        const std::lock_guard lock(mutex_);
        messages_.push_back({message.status, message.data1, message.data2});
        changed_.notify_all();
    }
    // Wakes the waiting test too: after a failure no further message may come, and a test waiting
    // for one would otherwise sit out the full ten seconds.
    void fail(const std::string& reason) {
        const std::lock_guard lock(mutex_);
        failures_.push_back(reason);
        changed_.notify_all();
    }
    // Wakes nobody, since `wait_for` does not look at losses. A test waits for the message that
    // follows the loss and then reads the count.
    void lose() {
        const std::lock_guard lock(mutex_);
        ++losses_;
    }
    // The handlers hold `this`, so a `Received` has to outlive the input that calls them. The
    // tests declare it before the input, which destroys it after.
    midi::InputHandlers handlers() {
        return {.on_message = [this](const midi::InputMessage& m) { add(m); },
                .on_lost = [this] { lose(); },
                .on_failure = [this](const std::string& reason) { fail(reason); }};
    }
    int losses() {
        const std::lock_guard lock(mutex_);
        return losses_;
    }
    // Waits (ten seconds at most) until `count` messages or a failure have come.
    Written wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so messages that came earlier count and
        // `wait_for(0)` returns at once. On a timeout the messages gathered so far are returned,
        // and the caller's comparison fails instead of the test hanging.
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return messages_.size() >= count || !failures_.empty(); });
        // Copied while the lock is held, so the test compares a list that the reading thread can
        // no longer change.
        return messages_;
    }
    std::vector<std::string> failures() {
        const std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Written messages_;
    std::vector<std::string> failures_;
    int losses_ = 0;
};

// The third message has status 0x83, a note off on channel 4, and arrives unchanged: the port
// hands messages on as they are, and putting them on channel 0 is left to `InputThrough`.
TEST_F(PortMidiTest, AnInputHandsOnItsMessagesInOrderFromItsOwnThreadUntilClosed) {
    pm().devices = {{"Synth"}, {"Keyboard", false}};
    auto portmidi = midi::PortMidi::initialise();
    Received received;
    auto input = portmidi->open_input(1, received.handlers());
    EXPECT_EQ(pm().calls.back(), "Pm_OpenInput 1");
    // Clock, active sensing and SysEx are not even read.
    EXPECT_EQ(pm().filters[1], PM_FILT_ACTIVE | PM_FILT_CLOCK | PM_FILT_SYSEX);
    const Written sent{{0x90, 60, 100}, {0xB0, 64, 127}, {0x83, 60, 0}, {0xE0, 0, 64}};
    fake_portmidi::deliver(1, sent);
    EXPECT_EQ(received.wait_for(4), sent);
    input->close();
    // Delivered after closing. Reading must have ended by the time `close()` returns, so this
    // message has to stay in the double's queue, where it is counted.
    fake_portmidi::deliver(1, {{0x90, 62, 100}});
    EXPECT_EQ(fake_portmidi::unread(1), 1u);  // nothing reads after closing
    EXPECT_EQ(pm().calls.back(), "Pm_Close 1");
    EXPECT_EQ(pm().open_streams, 0);
    EXPECT_TRUE(received.failures().empty());
}

// An unplugged keyboard would fail at each read. The input reports the first failure and stops
// reading, but its stream remains to be closed when the object goes.
TEST_F(PortMidiTest, AnInputThatFailsIsReportedOnceAndReadNoMore) {
    pm().devices = {{"Keyboard", false}};
    auto portmidi = midi::PortMidi::initialise();
    Received received;
    auto input = portmidi->open_input(0, received.handlers());
    fake_portmidi::vanish(0, "ALSA: device unplugged");
    // Returns on the failure, not on a message. Waiting here ensures that the reading thread has
    // met the failure before the next message is delivered.
    received.wait_for(1);
    fake_portmidi::deliver(0, {{0x90, 60, 100}});
    // Done before the checks, so that no reading thread is left that could still add a second
    // failure or a message.
    input.reset();  // closes it
    EXPECT_EQ(received.failures(), std::vector<std::string>{"ALSA: device unplugged"});
    EXPECT_EQ(received.wait_for(0), Written{});
    EXPECT_EQ(pm().open_streams, 0);
}

// PortMidi reports a full buffer as an error of reading, like a device that is gone, but the
// stream still works. The input has to tell the two apart: this one calls `on_lost` and goes on.
TEST_F(PortMidiTest, AnInputWhoseBufferOverflowedReadsOn) {
    pm().devices = {{"Keyboard", false}};
    auto portmidi = midi::PortMidi::initialise();
    Received received;
    auto input = portmidi->open_input(0, received.handlers());
    // Messages lost in a burst are not a device gone: what comes next is played, after the
    // player has been told that some were lost.
    fake_portmidi::overflow(0);
    fake_portmidi::deliver(0, {{0x80, 62, 0}});
    EXPECT_EQ(received.wait_for(1), (Written{{0x80, 62, 0}}));
    // Can be read without waiting: the loss is announced before the message that follows it, and
    // that message has already come.
    EXPECT_EQ(received.losses(), 1);
    EXPECT_TRUE(received.failures().empty());
}

// PortMidi gives inputs and outputs ids from one list, so a wrong id names a real device of the
// other direction. Both ways of opening check the direction first and open no stream when it is
// wrong.
TEST_F(PortMidiTest, AnOutputCannotBeOpenedAsAnInputNorAnInputAsAnOutput) {
    pm().devices = {{"Synth"}, {"Keyboard", false}};
    auto portmidi = midi::PortMidi::initialise();
    try {
        auto input = portmidi->open_input(0, {});
        FAIL() << "an output opened as an input";
    } catch (const midi::OpenError& error) {
        EXPECT_EQ(error.step(), midi::OpenStep::device_is_input);
        EXPECT_NE(error.reason().find("\"Synth\", an output only"), std::string::npos);
    }
    EXPECT_THROW(static_cast<void>(portmidi->open_output(1, 0)), midi::OpenError);
    EXPECT_EQ(pm().open_streams, 0);
}

// PortMidi lists devices as they were when it started, so finding new ones means terminating it
// and starting it again. That would pull open streams from under their ports, which is why a
// search with a stream open is refused.
TEST_F(PortMidiTest, SearchingAgainTerminatesInitialisesAndListsTheDevicesThereAreNow) {
    pm().devices = {{"Synth"}};
    auto portmidi = midi::PortMidi::initialise();
    {
        // The inner scope closes the port, which the search further on needs; the refused search
        // before that must leave the library running.
        auto port = portmidi->open_output(0, 0);
        EXPECT_THROW(portmidi->search_again(), std::logic_error);  // a stream is open
    }
    pm().devices = {{"Synth"}, {"USB Keyboard", false}, {"USB Synth"}};  // plugged in meanwhile
    // Drops the calls made so far, so that the first two recorded are those of the search. What
    // follows them, counting and describing devices, is left out of the comparison.
    pm().calls.clear();
    portmidi->search_again();
    EXPECT_EQ(std::vector<std::string>(pm().calls.begin(), pm().calls.begin() + 2),
              (std::vector<std::string>{"Pm_Terminate", "Pm_Initialize"}));
    ASSERT_EQ(portmidi->devices().size(), 3u);
    EXPECT_EQ(portmidi->devices()[2].name, "USB Synth");
    EXPECT_EQ(pm().initialised, 1);

    pm().initialise_result = pmInsufficientMemory;  // it fails: nothing is listed, and later ...
    EXPECT_THROW(portmidi->search_again(), midi::OpenError);
    // The old list has to go when the restart fails, since its ids mean nothing to a library that
    // is not running.
    EXPECT_TRUE(portmidi->devices().empty());
    EXPECT_EQ(pm().initialised, 0);
    pm().initialise_result = pmNoError;  // ... it can be searched again
    portmidi->search_again();
    EXPECT_EQ(portmidi->devices().size(), 3u);
    // The object goes after a failure and a recovery; the count of zero shows that its
    // terminations still match its starts.
    portmidi.reset();
    EXPECT_EQ(pm().initialised, 0);
}

// ---- input: what it plays through the output ----------------------------------------------------

struct Through {
    // Collects what would reach the synthesizer. The members are declared in the order they depend
    // on each other: `output` writes here, and `through` holds `output` and adds to `told`.
    doubles::Recording out;
    midi::SharedOutput output{std::make_unique<doubles::RecordingOutput>(out)};
    std::vector<std::vector<int>> told;  // the notes sounding, after each change
    // Told the whole list of sounding notes after a change, not the change itself, so a listener
    // can redraw from it without keeping a state of its own.
    midi::InputThrough through{output,
                               [this](const std::vector<int>& notes) { told.push_back(notes); }};
    void receive(const Written& messages) {
        for (const fake_portmidi::Bytes& m : messages) {
            // A message needs at least two bytes here, or `at` throws. A third byte left out
            // becomes 0, so program changes and channel pressure can be written as short as they
            // are on the wire.
            through.receive({m.at(0), m.at(1), m.size() > 2 ? m[2] : std::uint8_t{0}});
        }
    }
};

// The channel is dropped and the rest kept. The bend's two data bytes carry seven bits each, low
// byte first: 0x00 and 0x50 make 80 * 128 = 10240. A note on at velocity 0 has no release
// velocity, so its note off is sent with the middle value, 64.
TEST(InputThrough, PlaysNotesControllersAndBendOnChannelZeroAtTheirOwnVelocity) {
    Through t;
    t.receive({{0x93, 60, 90},  // channel 4: played on channel 0 all the same
               {0x90, 64, 30},
               {0xB5, 1, 70},  // modulation
               {0xE0, 0x00, 0x50},
               {0x80, 60, 12},   // a note off's release velocity
               {0x90, 64, 0}});  // a note on at velocity 0 is a note off
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{on(60, 90), on(64, 30), control(1, 70),
                                             bend(0x50 << 7), off(60, 12), off(64, 64)}));
    // Four entries for six messages: the controller and the bend change no note, so the listener
    // is not called for them.
    EXPECT_EQ(t.told, (std::vector<std::vector<int>>{{60}, {60, 64}, {64}, {}}));
}

// Neither the output nor the listener hears of these. The program change is dropped so that a
// keyboard's own buttons cannot replace the instrument chosen in the program, and a note off
// without its note on would end a note that something else plays on the shared output.
TEST(InputThrough, IgnoresWhatItDoesNotPlayAndChangesNothingForIt) {
    Through t;
    t.receive({{0xF8, 0},
               {0xFE, 0},
               {0xF0, 0x7E},
               {0x7F, 0x7F},
               {0xC0, 5},
               {0xA0, 60, 50},
               {0xD0, 40},
               {0x80, 60, 64}});  // clock, sensing, SysEx, data, program, pressure,
                                  // and a note off for a note never struck
    EXPECT_TRUE(t.out.sent.empty());
    EXPECT_TRUE(t.told.empty());
}

// Note offs are sent on at once even with the pedal down, since the synthesizer holds the notes
// itself. `InputThrough` only keeps count: a released note stays in `sounding()` until the pedal
// rises.
TEST(InputThrough, WhileThePedalIsDownReleasedNotesSoundOnUntilItComesUp) {
    Through t;
    t.receive({{0x90, 60, 80}, {0xB0, 64, 127}, {0x80, 60, 0}, {0x90, 67, 80}, {0x80, 67, 0}});
    EXPECT_EQ(t.through.sounding(), (std::vector<int>{60, 67}));
    // The new note on makes 60 a held key again. When the pedal comes up, 67 ends because its key
    // is up, while 60 stays, because its key is still down.
    t.receive({{0x90, 60, 100}});  // struck again while the pedal holds it: struck anew
    t.receive({{0xB0, 64, 0}});
    EXPECT_EQ(t.through.sounding(), (std::vector<int>{60}));
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{on(60, 80), control(64, 127), off(60, 0), on(67, 80),
                                             off(67, 0), on(60, 100), control(64, 0)}));
    EXPECT_EQ(t.told.back(), (std::vector<int>{60}));
}

// Before the end, 60 is held by its key and 64 only by the pedal, its note off having been sent
// already. So just 60 gets a note off, lifting the pedal ends 64, and the bend returns to its
// centre, 8192.
TEST(InputThrough, EndingAllEndsTheKeysThePedalAndTheBendAndLaterReleasesSendNothing) {
    Through t;
    t.receive({{0x90, 60, 80}, {0x90, 64, 80}, {0xB0, 64, 100}, {0x80, 64, 0}, {0xE0, 0, 0}});
    t.out.sent.clear();
    t.through.end_all(24);
    // No controller reset and no program here, although 24 was passed: the pedal and the bend are
    // each put back by a message of their own, and no other controller has moved.
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{off(60, 64), control(64, 0), bend(8192)}));
    EXPECT_TRUE(t.through.sounding().empty());
    EXPECT_EQ(t.told.back(), std::vector<int>{});
    t.out.sent.clear();
    t.receive({{0x80, 60, 0}});  // the key the user still held comes up
    t.through.end_all(24);       // nothing left to end
    EXPECT_TRUE(t.out.sent.empty());
}

// Controller 121 resets controllers such as modulation, but by the MIDI standard it leaves volume,
// pan and the bank alone. Those are therefore set one by one: volume 100, pan 64, bank 0.
TEST(InputThrough, EndingAllResetsTheControllersItMovedAndRestoresWhatAResetKeeps) {
    Through t;
    // A fader at 0, the modulation wheel and another bank: left so, the piano tab and the
    // progression would sound silent, wobbly or from the other bank.
    t.receive({{0xB0, 7, 0}, {0xB0, 1, 90}, {0xB0, 0, 8}, {0x90, 60, 80}});
    t.out.sent.clear();
    t.through.end_all(24);
    // The order counts. The notes end first, and the program comes after both bank messages,
    // because a synthesizer takes up a new bank only at the next program change.
    EXPECT_EQ(t.out.sent,
              (std::vector<Sent>{off(60, 64), control(121, 0), control(7, 100), control(10, 64),
                                 control(0, 0), control(32, 0), program(24)}));
    t.out.sent.clear();
    t.through.end_all(24);  // reset once: nothing has moved since
    EXPECT_TRUE(t.out.sent.empty());
}

// After a loss, a note whose release went missing would sound for ever, so every note is ended and
// the pedal lifted. The input stays in use: a note struck afterwards plays as usual.
TEST(InputThrough, LostMessagesEndTheNotesAndLiftThePedalAndPlayingGoesOn) {
    Through t;
    t.receive({{0xB0, 64, 127}, {0x90, 60, 80}, {0x90, 64, 80}, {0x80, 64, 0}});
    t.out.sent.clear();
    t.through.lost();  // 60's note off may have been among the messages lost
    // 64 was released under the pedal and has had its note off, so only 60 gets one; the release
    // velocity is 64, as for other notes ended without a key coming up.
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{off(60, 64), control(64, 0)}));
    EXPECT_TRUE(t.through.sounding().empty());
    EXPECT_EQ(t.told.back(), std::vector<int>{});
    t.receive({{0x80, 60, 0}, {0x90, 67, 70}});  // the late release sends nothing
    EXPECT_EQ(t.out.sent.back(), on(67, 70));
    // Two messages for the loss and one for the new note. The late release of 60 added none, as
    // the note was no longer counted as sounding.
    EXPECT_EQ(t.out.sent.size(), 3u);
}

// A note has to be ended on the output that plays it. The switch therefore ends everything on the
// old output before putting the new one in, and returns the old one still open for the caller to
// close.
TEST(InputThrough, SwitchingOutputsEndsTheInputsNotesOnTheOldOneAndPlaysOnTheNew) {
    Through t;
    doubles::Recording next;
    t.receive({{0x90, 60, 80}, {0xB0, 64, 127}, {0xB0, 1, 30}});
    t.out.sent.clear();
    std::unique_ptr<midi::Output> old =
        t.through.switch_output(std::make_unique<doubles::RecordingOutput>(next), 40);
    ASSERT_NE(old, nullptr);
    old->close();
    // The old output gets the same clean-up as `end_all`, with the program passed to the switch,
    // and `closed` comes last: it is the caller's own `close()`.
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{off(60, 64), control(64, 0), control(121, 0),
                                             control(7, 100), control(10, 64), control(0, 0),
                                             control(32, 0), program(40), doubles::closed()}));
    // The key of 60 was pressed on the old output and comes up after the switch. The new output
    // never had that note, so it is sent only 62.
    t.receive({{0x80, 60, 0}, {0x90, 62, 90}});  // the held key comes up: nothing to end
    EXPECT_EQ(next.sent, (std::vector<Sent>{on(62, 90)}));
    // Switching to no output at all still ends the input's note first. The old output's moved
    // controllers are forgotten by now, so the last thing sent to the new one is the note off of
    // 62, with no reset after it.
    EXPECT_TRUE(t.through.switch_output(nullptr, 0) != nullptr);  // hands the new one back
    EXPECT_EQ(next.sent.back(), off(62, 64));
}

// ---- the catalogue of outputs -----------------------------------------------------------------

TEST_F(PortMidiTest, TheCatalogueListsTheOutputsInOrderThenTheSynthesizer) {
    pm().devices = {{"Midi Through Port-0"},
                    {"Midi Through Port-0", false},
                    {"USB Keyboard", false},
                    {"FLUID Synth (4242)"}};
    auto portmidi = midi::PortMidi::initialise();
    std::vector<int> synth_programs;
    doubles::Recording synth_sound;
    // The catalogue opens nothing itself. It is given one function for PortMidi's devices and one
    // for the synthesizer, and picks between them by the entry; both get the program to start
    // with.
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
    // PortMidi ids 0 and 3 are the outputs, and become entries 0 and 1. The synthesizer has no
    // device number, which is how a caller tells it from the ports.
    EXPECT_EQ(entries, (decltype(entries){{"Midi Through Port-0", 0},
                                          {"FLUID Synth (4242)", 3},
                                          {"built-in", std::nullopt}}));
    EXPECT_EQ(outputs.synth_index(), 2u);
    // The way back from a PortMidi id to an entry: device 3 is entry 1, while an id that belongs
    // to an input has no entry among the outputs.
    EXPECT_EQ(outputs.index_of_device(3), 1u);
    EXPECT_EQ(outputs.index_of_device(2), std::nullopt);  // an input

    // Opens entry 1, which is device 3, and the program change shows up there. Passing the entry's
    // position to PortMidi would have opened the through port's input.
    auto fluid = outputs.open(1, 24);
    EXPECT_EQ(pm().written_to[3], (Written{{0xC0, 24, 0}}));
    auto synth = outputs.open(2, 73);
    EXPECT_EQ(synth_programs, std::vector<int>{73});

    // Without PortMidi there is only the synthesizer.
    EXPECT_EQ(midi::DeviceCatalogue({}, {}, "built-in", {}).entries().size(), 1u);
}

// ---- the shared output ------------------------------------------------------------------------

TEST(SharedOutput, ForwardsToTheOutputInUseAndSwapsItWhole) {
    doubles::Recording first, second;
    midi::SharedOutput shared(std::make_unique<doubles::RecordingOutput>(first));
    shared.note_on(60, 127);
    // The old output comes back open and is the caller's to finish, so notes that were started on
    // it can still be ended there.
    std::unique_ptr<midi::Output> old =
        shared.replace(std::make_unique<doubles::RecordingOutput>(second));
    old->note_off(60, 127);  // handed back still open, for its notes to be ended
    old->close();
    shared.set_instrument(16);
    shared.close();
    shared.note_on(62, 127);  // nothing is sent after closing
    EXPECT_EQ(first.sent, (std::vector<Sent>{on(60, 127), off(60, 127), doubles::closed()}));
    EXPECT_EQ(second.sent, (std::vector<Sent>{program(16), doubles::closed()}));
    // With no output in use, exchanging none for none is allowed and gives back null.
    EXPECT_EQ(midi::SharedOutput().replace(nullptr), nullptr);  // none in use: nothing happens
}

// The keyboard's thread and the playback's thread both send to one output, so calls have to be
// taken one at a time. If two of them overlapped, messages could be lost or mixed up in the
// recording.
TEST(SharedOutput, CallsFromSeveralThreadsReachTheOutputOneAtATime) {
    doubles::Recording recording;
    midi::SharedOutput shared(std::make_unique<doubles::RecordingOutput>(recording));
    // Many calls, so that the two threads are very likely to meet; the sum must come to 40000,
    // half of them the first thread's note ons.
    constexpr int each = 20000;
    {
        // Both threads are joined at the end of the inner scope, so the recording is read only
        // when neither writes to it any more.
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
    EXPECT_EQ(recording.sent.size(), 2u * each);
    EXPECT_EQ(std::count(recording.sent.begin(), recording.sent.end(), on(60, 127)), each);
}

// ---- is device 0 ALSA's silent through port? --------------------------------------------------

midi::SequencerPort port(int client, int number, std::string name, bool kernel,
                         std::vector<midi::PortReader> readers = {}, bool readable = true) {
    // The fifth field is the same for every port here. The sixth, `readable`, is false for the
    // synthesizer's port, which takes notes in and gives none out to read.
    return {client, number, std::move(name), kernel, true, readable, std::move(readers)};
}

namespace types = midi::port_type;

// Readers as they subscribe to the through port on real systems.
const midi::PortReader pipewire_bridge{129, 0, "129:0 \"Midi-Bridge\" of PipeWire-RT-Event",
                                       types::MIDI_GENERIC | types::APPLICATION};
// Carries `APPLICATION` like the bridge, so that bit alone cannot decide. What makes it sound is
// `SYNTHESIZER`.
const midi::PortReader fluidsynth{
    130, 0, "130:0 \"Synth input port\" of FLUID Synth",
    types::MIDI_GENERIC | types::MIDI_GM | types::SYNTHESIZER | types::APPLICATION};
// Counts as sounding through `HARDWARE` alone: a cable leads on from it to an instrument.
const midi::PortReader usb_synth{20, 0, "20:0 \"SC-8850 MIDI 1\" of SC-8850",
                                 types::MIDI_GENERIC | types::HARDWARE | types::PORT};
// A reader without a type is treated as one that does not sound. A wrong guess the other way would
// leave the user with silence and no reason given.
const midi::PortReader gone{131, 0, "131:0", std::nullopt};

// A row gives both sides of the question, PortMidi's list and the sequencer's answer, since the
// verdict depends on matching the one with the other.
struct ThroughCase {
    const char* name;
    std::vector<midi::MidiDevice> devices;
    // Holds ports and an empty text, or no ports and the reason why the sequencer could not be
    // asked.
    midi::SequencerPorts sequencer;
    const char* silent;  // what the reason says, or nullptr when the device may sound
};

const std::vector<midi::MidiDevice> through_first{{0, "Midi Through Port-0", "ALSA", true},
                                                  {1, "Midi Through Port-0", "ALSA", false},
                                                  {2, "FLUID Synth (4242)", "ALSA", true}};

// The system client is included, with a reader on its announce port, because it is there on real
// systems. Its ports must neither shift the matching with PortMidi's devices nor lend their
// readers to 14:0.
midi::SequencerPorts ports_with_through(std::vector<midi::PortReader> readers) {
    // The system client's ports come first and PortMidi lists none of them.
    return {{{port(0, 0, "Timer", true), port(0, 1, "Announce", true, {pipewire_bridge}),
              port(14, 0, "Midi Through Port-0", true, std::move(readers)),
              port(128, 0, "FLUID Synth (4242)", false, {}, false)}},
            {}};
}

TEST(SilentThroughPort, IsTheThroughPortWithNothingThatSoundsReadingFromIt) {
    // One reader that sounds is enough, whatever else reads along. Doubt is settled towards
    // silence once device 0 carries the through port's name: a sequencer that cannot be asked, or
    // ports that changed, give a reason and not null.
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
    for (const ThroughCase& c : cases) {
        const std::optional<std::string> silent =
            midi::silent_through_port(c.devices, 0, [&] { return c.sequencer; });
        if (c.silent == nullptr) {
            EXPECT_EQ(silent, std::nullopt) << c.name;
        } else {
            // Ends the test when there is no reason, since reading the text of an empty optional
            // on the next line would be undefined.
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
    // The ports are in the order of PortMidi's list but only half as many. Device 2 has to be
    // matched with the second port, 14:0, which has no readers and is therefore silent.
    const midi::SequencerPorts sequencer{
        {{port(20, 0, "Keyboard", false), port(14, 0, "Midi Through Port-0", true)}}, {}};
    // Goes up once for three questions: an input and a device with another name are answered
    // without the sequencer.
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

// ---- the instrument table ---------------------------------------------------------------------

TEST(Instruments, LookUpProgramsAndFallBackToPiano) {
    EXPECT_EQ(midi::instrument_program("ピアノ"), 0);
    EXPECT_EQ(midi::instrument_program("オルガン"), 16);
    EXPECT_EQ(midi::instrument_program("ギター"), 24);
    EXPECT_EQ(midi::instrument_program("フルート"), 73);
    EXPECT_EQ(midi::instrument_program("チェンバロ"), 0);
    EXPECT_EQ(midi::instrument_program(""), 0);
    EXPECT_EQ(midi::INSTRUMENTS[1].name, "エレクトリックピアノ");
}

// ---- playback ---------------------------------------------------------------------------------

TEST(BeatLength, DropsTheFraction) {
    // 60000 ms divided by the tempo, rounded down: 60000 / 90 = 666.67 gives 666, and 60000 / 7
    // gives 8571. Above 60000 BPM less than 1 ms is left, so the result is 0; a tempo of 0 or less
    // gives 0 as well, without dividing.
    const std::vector<std::pair<int, int>> cases{{90, 666},  {120, 500}, {60, 1000}, {7, 8571},
                                                 {60000, 1}, {60001, 0}, {0, 0},     {-5, 0}};
    for (auto [bpm, ms] : cases) {
        EXPECT_EQ(midi::beat_ms(bpm), ms) << bpm;
    }
}

// A recording on a fake clock, and playback's output into it.
struct Recorded {
    // Free running, the clock moves on by itself whenever playback waits, so a test needs no
    // second thread. Gated, it stands still until the test advances it, which the tests of
    // playback's own thread rely on.
    explicit Recorded(doubles::FakeClock::Mode mode = doubles::FakeClock::Mode::free_running)
        : clock(mode) {}
    doubles::FakeClock clock;
    doubles::Recording out;
    // Built with the same clock that playback waits on, so the time in each recorded message is
    // fake time since the start. Declared last, because it refers to the other two.
    doubles::RecordingOutput output{out, clock};
};

// At 120 BPM a beat is 500 ms. C's note offs and G's note ons carry the same time, offs first:
// with the order turned round, the note 67, which both chords share, would be cut off just after G
// struck it.
TEST(PlayChords, PlaysEachChordForOneBeatBackToBack) {
    Recorded r;
    midi::play_chords(r.output, {"C", "G"}, 120, "ピアノ", r.clock);
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{program(0), on(60, 100), on(64, 100), on(67, 100),
                                 off(60, 100, 500), off(64, 100, 500), off(67, 100, 500),
                                 on(67, 100, 500), on(71, 100, 500), on(74, 100, 500),
                                 off(67, 100, 1000), off(71, 100, 1000), off(74, 100, 1000)}));
}

// The program is sent even with no chord to play and even when it is the same as before, since
// something else may have changed it on the output in between. The unknown name falls back to
// program 0.
TEST(PlayChords, SendsTheInstrumentOnEveryPlay) {
    Recorded r;
    midi::play_chords(r.output, {}, 90, "ギター", r.clock);
    midi::play_chords(r.output, {}, 90, "ギター", r.clock);
    midi::play_chords(r.output, {}, 90, "未知", r.clock);
    EXPECT_EQ(r.out.sent, (std::vector<Sent>{program(24), program(24), program(0)}));
}

// The number of notes comes from the chord and is not fixed at three: one program, five note ons
// at 0 and five note offs when the beat ends at 1000 ms.
TEST(PlayChords, SwitchesAllFiveNotesOfANinth) {
    Recorded r;
    midi::play_chords(r.output, {"Dm9"}, 60, "ピアノ", r.clock);
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{program(0), on(62, 100), on(66, 100), on(69, 100), on(72, 100),
                                 on(76, 100), off(62, 100, 1000), off(66, 100, 1000),
                                 off(69, 100, 1000), off(72, 100, 1000), off(76, 100, 1000)}));
}

// A chord costs six sends, 42 ms. Waiting a beat from the end of the sends would make each chord
// start 42 ms later than it should, adding up over the list; waiting until a time counted from the
// start does not.
TEST(PlayChords, KeepsToTheScheduleHoweverSlowTheSends) {
    doubles::FakeClock clock;
    // Each note sent costs 7 ms of the beat; the deadlines must still be start + k * 666 ms.
    class SlowOutput final : public midi::Output {
    public:
        explicit SlowOutput(doubles::FakeClock& c) : clock(c) {}
        void set_instrument(int) override {}
        void note_on(int, int) override { send(); }
        void note_off(int, int) override { send(); }
        void control_change(int, int) override {}
        void pitch_bend(int) override {}
        void close() override {}

    private:
        // Moves the fake clock in the middle of playing, as a slow device would take up real time.
        void send() { clock.advance(std::chrono::milliseconds(7)); }
        doubles::FakeClock& clock;
    } slow(clock);

    const auto start = clock.now();
    midi::play_chords(slow, theory::ChordList(12, "C"), 90, "ピアノ", clock);
    const auto deadlines = clock.deadlines();
    ASSERT_EQ(deadlines.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) {
        // The grid is made of the rounded beat: the twelfth deadline is 12 * 666 = 7992 ms, not
        // the 8000 ms of an exact 90 BPM.
        EXPECT_EQ(deadlines[k] - start, std::chrono::milliseconds(666 * (k + 1))) << k;
    }
}

// Here the beat length is 0 because the tempo makes no sense, so playback sends the program and
// stops there. No deadlines on the clock means that it did not wait even once.
TEST(PlayChords, ATempoOfZeroOrBelowPlaysNoNotesAndNeverWaits) {
    for (int bpm : {0, -1, -120}) {
        Recorded r;
        midi::play_chords(r.output, {"C", "G"}, bpm, "オルガン", r.clock);
        EXPECT_EQ(r.out.sent, (std::vector<Sent>{program(16)})) << bpm;
        EXPECT_TRUE(r.clock.deadlines().empty());
    }
}

// The beat length is 0 here too, but the tempo is a real one, so the notes are still sent: the
// program and twice three ons and three offs make 13 messages, all at 0 ms.
TEST(PlayChords, ATempoAboveSixtyThousandSwitchesEachChordOffAtOnce) {
    Recorded r;
    midi::play_chords(r.output, {"C", "F"}, 70000, "ピアノ", r.clock);
    ASSERT_EQ(r.out.sent.size(), 13u);
    for (const Sent& s : r.out.sent) {
        EXPECT_EQ(s.at_ms, 0);
    }
    EXPECT_EQ(r.out.sent[4], off(60, 100));
}

TEST(PlayChords, AStopEndsTheSoundingChordAndNothingMoreIsSent) {
    Recorded r;
    std::stop_source stop;
    std::vector<std::size_t> started;
    // The result tells a list played to its end from one cut short. The stop is asked for inside
    // the callback, which runs once the chord sounds, so F has its note ons out and needs its note
    // offs.
    const bool finished =
        midi::play_chords(r.output, {"C", "F", "G"}, 60, "ピアノ", r.clock, stop.get_token(),
                          [&](const midi::ChordSounding& chord) {
                              const std::size_t k = chord.index;
                              started.push_back(k);
                              if (k == 1) {
                                  stop.request_stop();  // F is sounding
                              }
                          });
    EXPECT_FALSE(finished);
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
    // F starts at 1000 ms and ends at the same time: the stop cuts the wait for its beat to
    // nothing. G never starts, so the total is 1 + 6 + 6 = 13.
    EXPECT_EQ(std::vector<Sent>(r.out.sent.end() - 6, r.out.sent.end()),
              (std::vector<Sent>{on(65, 100, 1000), on(69, 100, 1000), on(72, 100, 1000),
                                 off(65, 100, 1000), off(69, 100, 1000), off(72, 100, 1000)}));
    EXPECT_EQ(r.out.sent.size(), 13u);

    // Stopped before it begins, it sends nothing at all.
    Recorded early;
    // The token is already stopped, and it is checked before the program is sent, so not even the
    // instrument changes on the output.
    EXPECT_FALSE(
        midi::play_chords(early.output, {"C"}, 60, "ピアノ", early.clock, stop.get_token()));
    EXPECT_TRUE(early.out.sent.empty());
}

// Forwards to another output and runs a hook after each note off it passes on.
class AfterNoteOff final : public midi::Output {
public:
    // Keeps a reference to the other output and does not own it, so that output has to live
    // longer.
    AfterNoteOff(midi::Output& to, std::function<void(int note)> hook)
        : to_(to), hook_(std::move(hook)) {}
    void set_instrument(int program) override { to_.set_instrument(program); }
    void note_on(int note, int velocity) override { to_.note_on(note, velocity); }
    void note_off(int note, int velocity) override {
        // Passed on before the hook runs, so a stop asked for in the hook falls after this message
        // and before the next one.
        to_.note_off(note, velocity);
        hook_(note);
    }
    void control_change(int controller, int value) override {
        to_.control_change(controller, value);
    }
    void pitch_bend(int value) override { to_.pitch_bend(value); }
    void close() override { to_.close(); }

private:
    midi::Output& to_;
    std::function<void(int)> hook_;
};

// With the test of the callback, this covers the other moment a stop can come: no chord is
// sounding and the next has not begun. The stop has to be looked at again right before the note
// ons.
TEST(PlayChords, AStopBetweenTwoChordsStartsNoFurtherChord) {
    // The stop lands after C's last note off and before F's note ons: F must not blip.
    Recorded r;
    std::stop_source stop;
    AfterNoteOff output(r.output, [&](int note) {
        // 67 is the last note of C to be switched off, so the stop falls exactly at the end of the
        // chord. Seven messages, the program and C's ons and offs, are then all there may be.
        if (note == 67) {
            stop.request_stop();
        }
    });
    EXPECT_FALSE(
        midi::play_chords(output, {"C", "F", "G"}, 60, "ピアノ", r.clock, stop.get_token()));
    EXPECT_EQ(r.out.sent.back(), off(67, 100, 1000));
    EXPECT_EQ(r.out.sent.size(), 7u);
}

// ---- a chord alone, a start anywhere, and looping ---------------------------------------------

const theory::ChordList c_g_am_f{"C", "G", "Am", "F"};

TEST(Perform, AChordAloneSendsTheProgramThenItsNotesForOneBeatAndNothingElse) {
    Recorded r;
    const std::atomic<bool> loop{true};  // a chord alone never goes round
    std::vector<std::size_t> started;
    // The request names the chords, the tempo, the instrument, the chord to start from and whether
    // to play that one alone. Chord 2 is Am: 69, 72 and 76.
    midi::perform(r.output, {{c_g_am_f}, 120, "ギター", 2, true}, loop, r.clock, {},
                  [&](const midi::ChordSounding& chord) {
                      const std::size_t k = chord.index;
                      started.push_back(k);
                  });
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{program(24), on(69, 100), on(72, 100), on(76, 100),
                                 off(69, 100, 500), off(72, 100, 500), off(76, 100, 500)}));
    // The callback gets the chord's place in the whole list, 2, and not 0 for the first one
    // played, so a listener can mark the right chord.
    EXPECT_EQ(started, (std::vector<std::size_t>{2}));
}

// The grid begins with the chord that is played first. Am sounds at 0 ms and not after the two
// beats of the chords before it, and F, the last one, ends at 1000 ms.
TEST(Perform, StartsFromAnyChordOnAGridOfItsOwn) {
    Recorded r;
    const std::atomic<bool> loop{false};
    std::vector<std::size_t> started;
    midi::perform(r.output, {{c_g_am_f}, 120, "ピアノ", 2, false}, loop, r.clock, {},
                  [&](const midi::ChordSounding& chord) {
                      const std::size_t k = chord.index;
                      started.push_back(k);
                  });
    EXPECT_EQ(started, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(r.out.sent[1], on(69, 100, 0));  // Am at once
    EXPECT_EQ(r.out.sent.back(), off(72, 100, 1000));
}

// Time must be counted from the very first chord through all the passes. A grid begun anew at each
// pass would add the cost of that pass's sends every time round.
TEST(Perform, LoopsOnOneGridSoThePassesNeverDriftHoweverSlowTheSends) {
    doubles::FakeClock clock;
    // Each message costs 7 ms of the beat; chord k of pass p must still start at
    // start + (2p + k) * 500 ms, with each chord's offs and the next chord's ons back to back.
    struct Stamped {
        doubles::Kind kind;
        int note;
        std::chrono::steady_clock::time_point at;
    };
    class SlowOutput final : public midi::Output {
    public:
        explicit SlowOutput(doubles::FakeClock& c) : clock(c) {}
        void set_instrument(int) override {}
        void note_on(int note, int) override { send(doubles::Kind::on, note); }
        void note_off(int note, int) override { send(doubles::Kind::off, note); }
        void control_change(int, int) override {}
        void pitch_bend(int) override {}
        void close() override {}
        std::vector<Stamped> sent;

    private:
        void send(doubles::Kind kind, int note) {
            // The time is taken before the clock moves, so a stamp says when the message was
            // begun.
            sent.push_back({kind, note, clock.now()});
            clock.advance(std::chrono::milliseconds(7));
        }
        doubles::FakeClock& clock;
    } slow(clock);

    std::atomic<bool> loop{true};
    std::vector<std::size_t> started;
    const auto start = clock.now();
    midi::perform(slow, {{{"C", "F"}}, 120, "ピアノ"}, loop, clock, {},
                  [&](const midi::ChordSounding& chord) {
                      const std::size_t k = chord.index;
                      started.push_back(k);
                      if (started.size() == 6) {
                          // Set while the last chord of the third pass sounds. Playback reads the
                          // flag when a pass ends, so this is still in time to prevent a fourth.
                          loop = false;  // the third pass is the last
                      }
                  });
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 0, 1, 0, 1}));
    const auto deadlines = clock.deadlines();
    ASSERT_EQ(deadlines.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(deadlines[k] - start, std::chrono::milliseconds(500 * (k + 1))) << k;
    }
    // At every boundary, the pass's last chord ends and the first starts again in one go: the
    // three offs, then the three ons, with no wait between.
    std::size_t boundaries = 0;
    // The bound keeps `i + 3` inside the list and also leaves out the end of the last pass, after
    // whose three offs nothing follows.
    for (std::size_t i = 0; i + 3 < slow.sent.size(); ++i) {
        // 65 belongs to F alone and is the first of its notes to be switched off, so it marks the
        // end of a pass. Three sends of 7 ms later, at 21 ms, C's first note must be on. Three
        // passes have two such boundaries.
        if (slow.sent[i].note == 65 && slow.sent[i].kind == doubles::Kind::off) {
            EXPECT_EQ(slow.sent[i + 3].kind, doubles::Kind::on);
            EXPECT_EQ(slow.sent[i + 3].note, 60);
            EXPECT_EQ(slow.sent[i + 3].at - slow.sent[i].at, std::chrono::milliseconds(21));
            ++boundaries;
        }
    }
    EXPECT_EQ(boundaries, 2u);
}

TEST(Perform, WokenMoreThanABeatLateItSkipsTheChordsMissedAndGoesOnFromTheOneDueNow) {
    // 600 BPM, looped; the process is stopped for 1.5 s while the third chord sounds (Ctrl+Z and
    // fg, a laptop's lid).
    doubles::FakeClock clock;
    std::atomic<bool> loop{true};
    const auto start = clock.now();
    std::vector<std::pair<std::size_t, long long>> started;  // chord, and when, in ms
    // Built without an output, so the messages go nowhere; this test looks only at which chord
    // starts when.
    midi::SharedOutput nowhere;
    midi::perform(
        nowhere, {{{"C", "F", "G", "Am"}}, 600, "ピアノ"}, loop, clock, {},
        [&](const midi::ChordSounding& chord) {
            const std::size_t k = chord.index;
            started.emplace_back(
                k,
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
            if (started.size() == 3) {
                // The clock jumps from 200 to 1700 ms during the third chord. At 100 ms a beat
                // that is slot 17 counted from 0, and 17 mod 4 = 1, which is F.
                clock.advance(std::chrono::milliseconds(1500));
            }
            if (started.size() == 6) {
                // The sixth chord to start is Am, the last of the list, so turning the loop off
                // here ends playback right after it.
                loop = false;
            }
        });
    // G's beat ended at 300 ms and it woke at 1700: fourteen chords' time has passed. The one
    // due now is F (the seventeenth), and the rest follow it a beat apart, not all at once.
    EXPECT_EQ(started, (std::vector<std::pair<std::size_t, long long>>{
                           {0, 0}, {1, 100}, {2, 200}, {1, 1700}, {2, 1800}, {3, 1900}}));

    // Late by less than a beat, it keeps to the grid it had.
    started.clear();
    std::size_t chords = 0;
    const auto again = clock.now();
    midi::perform(
        nowhere, {{{"C", "F", "G"}}, 600, "ピアノ"}, loop, clock, {},
        [&](const midi::ChordSounding& chord) {
            const std::size_t k = chord.index;
            started.emplace_back(
                k,
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - again).count());
            if (++chords == 1) {
                // The first chord should end at 100 ms but ends at 190, which is 90 ms late and
                // less than a beat. The second starts at once and is cut short, and the third is
                // back on the grid at 200 ms. The loop is already off, so it is a single pass.
                clock.advance(std::chrono::milliseconds(190));
            }
        });
    EXPECT_EQ(started,
              (std::vector<std::pair<std::size_t, long long>>{{0, 0}, {1, 190}, {2, 200}}));
}

// Both limits are needed. With the beat alone, very fast tempos would drop chords at ordinary
// delays; with 100 ms alone, slow tempos would skip for a lateness that is only part of a beat.
TEST(Perform, LatenessShortOfAStallPlaysEveryChordAndOnlyAStallSkips) {
    // 60000 BPM is a beat of 1 ms: an ordinary wake-up 2 ms late is two beats late, yet every
    // chord is heard, catching up on the grid. Only more than a beat and more than 100 ms late
    // is a stall, after which the chords missed are skipped.
    const theory::ChordList chords{"C", "Dm", "Em", "F", "G", "Am", "Bdim", "C"};
    struct Case {
        int bpm;
        int late_ms;
        bool every_chord;  // late after each chord, or only after the first
        std::vector<std::size_t> heard;
    };
    // In the first row each chord falls 2 ms further behind, some 16 ms after eight of them, still
    // far from 100. In the last, the clock stands at 200 ms after the first chord, which at 50 ms
    // a beat is slot 4, so chords 1 to 3 are skipped.
    const Case cases[] = {
        {60000, 2, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {1200, 90, false, {0, 1, 2, 3, 4, 5, 6, 7}},  // 40 ms past a beat of 50: busy
        {1200, 150, false, {0, 4, 5, 6, 7}},          // the end of the first beat + 150 ms
    };
    for (const Case& c : cases) {
        doubles::FakeClock clock;
        std::atomic<bool> once{false};
        std::vector<std::size_t> heard;
        midi::SharedOutput nowhere;
        midi::perform(nowhere, {{chords}, c.bpm, "ピアノ"}, once, clock, {},
                      [&](const midi::ChordSounding& chord) {
                          heard.push_back(chord.index);
                          if (c.every_chord || heard.size() == 1) {
                              // woken this late at the chord's end
                              clock.advance(std::chrono::milliseconds(60000 / c.bpm + c.late_ms));
                          }
                      });
        EXPECT_EQ(heard, c.heard) << c.bpm << " BPM, " << c.late_ms << " ms late";
    }
}

// The loop flag is set before starting, so the first pass already finds it on. Two chords at one
// second each put the second C at 2000 ms.
TEST(Playback, ALoopPlaysUntilStoppedAndAStopInTheSecondPassEndsOnlyTheSoundingChord) {
    Recorded r(doubles::FakeClock::Mode::gated);
    midi::Playback playback;
    playback.set_loop(true);
    playback.start(r.output, {{{"C", "G"}}, 60, "ピアノ"}, r.clock, {}, {});
    for (std::size_t chord = 1; chord <= 3; ++chord) {  // C, G, then C again
        // Waits until playback has gone to sleep for the given time, counted from the start.
        // Moving the clock earlier would put a later time on messages still being sent. The last
        // round does not advance, which leaves C sounding.
        ASSERT_TRUE(r.clock.wait_for_sleepers(chord));
        if (chord < 3) {
            r.clock.advance(std::chrono::seconds(1));
        }
    }
    r.clock.advance(std::chrono::milliseconds(250));
    playback.stop();
    // The end of G, then C struck again at 2000 ms and ended by the stop a quarter of a second
    // later. G does not get its second turn.
    EXPECT_EQ(std::vector<Sent>(r.out.sent.end() - 9, r.out.sent.end()),
              (std::vector<Sent>{off(67, 100, 2000), off(71, 100, 2000), off(74, 100, 2000),
                                 on(60, 100, 2000), on(64, 100, 2000), on(67, 100, 2000),
                                 off(60, 100, 2250), off(64, 100, 2250), off(67, 100, 2250)}));
    // One program for the whole playback, not one for each pass, and three chords of six messages.
    EXPECT_EQ(r.out.sent.size(), 1u + 3 * 6);
}

// Turning the loop off is not a stop: the pass under way is played to its end. It is turned off at
// the first chord of the second pass, with G and Am still to come.
TEST(Playback, TurningTheLoopOffLetsThePassFinish) {
    Recorded r(doubles::FakeClock::Mode::gated);
    midi::Playback playback;
    std::promise<void> finished;
    playback.set_loop(true);
    playback.start(r.output, {{{"C", "G", "Am"}}, 60, "ピアノ"}, r.clock, {},
                   [&] { finished.set_value(); });
    for (std::size_t chord = 1; chord <= 4; ++chord) {  // into the second pass: C sounds again
        ASSERT_TRUE(r.clock.wait_for_sleepers(chord));
        if (chord < 4) {
            r.clock.advance(std::chrono::seconds(1));
        }
    }
    playback.set_loop(false);
    r.clock.advance(std::chrono::seconds(1));  // G
    ASSERT_TRUE(r.clock.wait_for_sleepers(5));
    r.clock.advance(std::chrono::seconds(1));  // Am
    ASSERT_TRUE(r.clock.wait_for_sleepers(6));
    r.clock.advance(std::chrono::seconds(1));  // the pass is over
    // `finished` is set on the playback thread. The wait has a limit, so a playback that goes on
    // looping fails the test and does not hang it.
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Two passes of three chords are six beats, so the last note of Am, 76, ends at 6000 ms, and
    // there were six waits in all.
    EXPECT_EQ(r.out.sent.back(), off(76, 100, 6000));
    EXPECT_EQ(r.clock.deadlines().size(), 6u);
}

// Plays a set of notes together, with no program change and no tempo: 90 is the velocity and 250
// the time in milliseconds.
TEST(PlayNotes, HoldsTheNotesForTheDuration) {
    Recorded r;
    const std::vector<int> notes{60, 64};
    midi::play_notes(r.output, notes, 90, 250, r.clock);
    EXPECT_EQ(r.out.sent,
              (std::vector<Sent>{on(60, 90), on(64, 90), off(60, 90, 250), off(64, 90, 250)}));
}

// ---- playback on its own thread ---------------------------------------------------------------

TEST(Playback, PlaysOnItsOwnThreadAndReportsEachChord) {
    Recorded r(doubles::FakeClock::Mode::gated);
    // This mutex and the values next to it are declared before `playback`, so they are still there
    // while its thread is being ended.
    std::mutex mutex;  // the callbacks run on the playback thread
    std::vector<std::size_t> started;
    std::promise<void> finished;
    midi::Playback playback;
    playback.start(
        r.output, {{{"C", "G"}}, 120, "オルガン"}, r.clock,
        [&](const midi::ChordSounding& chord) {
            const std::size_t k = chord.index;
            const std::lock_guard lock(mutex);
            started.push_back(k);
        },
        [&] { finished.set_value(); });

    ASSERT_TRUE(r.clock.wait_for_sleepers(1));  // C is sounding
    // Safe to read without a lock, since playback is asleep on the gated clock and sends nothing
    // until the test advances it.
    EXPECT_EQ(r.out.sent, (std::vector<Sent>{program(16), on(60, 100), on(64, 100), on(67, 100)}));
    r.clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(r.clock.wait_for_sleepers(2));  // G is sounding
    r.clock.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "playback never said it had finished";
    // Called after playback has ended by itself, which must be allowed. Once it returns no thread
    // is running, so `started` can be read without the mutex.
    playback.stop();
    EXPECT_EQ(r.out.sent.size(), 13u);
    EXPECT_EQ(r.out.sent.back(), off(74, 100, 1000));
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
}

// The stop comes from another thread while playback sleeps through G's beat. It has to end that
// sleep, switch G off at the time of the stop, 1500 ms, and start nothing more.
TEST(Playback, StopWakesTheWaitAndEndsOnlyTheSoundingChord) {
    Recorded r(doubles::FakeClock::Mode::gated);
    bool finished = false;
    midi::Playback playback;
    playback.start(r.output, {{{"C", "G", "Am"}}, 60, "ピアノ"}, r.clock, {},
                   [&] { finished = true; });
    ASSERT_TRUE(r.clock.wait_for_sleepers(1));
    r.clock.advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(r.clock.wait_for_sleepers(2));  // G is sounding, half a beat to go
    r.clock.advance(std::chrono::milliseconds(500));
    playback.stop();
    // A plain bool is enough, because `stop()` returns only after the playback thread is done. It
    // also shows that the finishing callback is called for a stopped playback, not just for one
    // that reached its end.
    EXPECT_TRUE(finished);
    EXPECT_EQ(std::vector<Sent>(r.out.sent.end() - 3, r.out.sent.end()),
              (std::vector<Sent>{off(67, 100, 1500), off(71, 100, 1500), off(74, 100, 1500)}));
    EXPECT_EQ(r.out.sent.size(), 13u);  // Am never starts
    playback.stop();                    // stopping again does nothing
    EXPECT_EQ(r.out.sent.size(), 13u);
}

// One `Playback` plays one thing at a time. The second `start` ends the first and waits for it, so
// C's note offs come before the new program and F; otherwise both chords would sound together.
TEST(Playback, StartingAgainStopsThePlaybackStillRunning) {
    Recorded r(doubles::FakeClock::Mode::gated);
    midi::Playback playback;
    playback.start(r.output, {{{"C"}}, 60, "ピアノ"}, r.clock, {}, {});
    ASSERT_TRUE(r.clock.wait_for_sleepers(1));
    playback.start(r.output, {{{"F"}}, 60, "ピアノ"}, r.clock, {}, {});
    // The second sleep counted on this clock: the first was C's, the second is F's, so F is known
    // to be sounding here.
    ASSERT_TRUE(r.clock.wait_for_sleepers(2));
    EXPECT_EQ(r.out.sent, (std::vector<Sent>{program(0), on(60, 100), on(64, 100), on(67, 100),
                                             off(60, 100), off(64, 100), off(67, 100), program(0),
                                             on(65, 100), on(69, 100), on(72, 100)}));
}  // and going, it stops: the recording checks nothing came after

// This one uses the real clock. The stop may arrive before the wait has begun or during it, and in
// both cases the wait must return early, with false.
TEST(SteadyClock, AStopWakesALongWaitAtOnce) {
    std::promise<bool> reached;
    std::future<bool> woken = reached.get_future();
    std::jthread waiter([&](std::stop_token stop) {
        reached.set_value(midi::steady_clock().sleep_until(
            midi::steady_clock().now() + std::chrono::hours(1), stop));
    });
    waiter.request_stop();
    ASSERT_EQ(woken.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the stop did not wake the hour's wait";
    EXPECT_EQ(woken.get(), false);
    // A time that has already passed is not an error: the wait returns at once, with true, because
    // nothing stopped it.
    EXPECT_TRUE(midi::steady_clock().sleep_until(midi::steady_clock().now()));
}

TEST(Worker, RunsEveryJobInTurnOnOneThreadThatOutlivesThem) {
    std::mutex mutex;
    std::vector<int> ran;
    std::set<std::thread::id> threads;
    std::promise<void> gate;
    // A shared future, because three jobs wait for the same gate and each of them takes a copy.
    std::shared_future<void> open = gate.get_future().share();
    {
        midi::Worker worker;
        for (int job = 0; job < 3; ++job) {
            // `job` is captured by value, since the loop's variable has changed or gone by the
            // time the job runs.
            worker.post([&, job, open] {
                open.wait();  // every job is posted while the first still waits
                const std::lock_guard lock(mutex);
                ran.push_back(job);
                threads.insert(std::this_thread::get_id());
            });
        }
        gate.set_value();
        // Returns when all jobs posted so far have run, so `ran` can be read on the next line
        // without taking the lock.
        worker.wait();
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
        // Posted just before the worker is destroyed. The destructor has to run it and not drop
        // it, and only then end the thread.
        worker.post([&] {
            const std::lock_guard lock(mutex);
            ran.push_back(3);
            threads.insert(std::this_thread::get_id());
        });
    }  // going, it first runs what it was given
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(threads.size(), 1u);
    // The jobs shared one thread and it was not the caller's: `post` hands the work over and does
    // not run it on the spot.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// ---- the MIDI file ----------------------------------------------------------------------------

TEST(VariableLengthQuantity, EncodesEveryRange) {
    // Seven bits a byte, the highest first, with the top bit set on all but the last. 480 = 3 *
    // 128 + 96 becomes 0x83, 0x60. The values sit on both sides of each change in length, up to 28
    // bits, the most that four bytes hold.
    const std::vector<std::pair<std::uint32_t, midi::Bytes>> cases{
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {480, {0x83, 0x60}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [value, bytes] : cases) {
        midi::Bytes out;
        midi::append_vlq(out, value);
        EXPECT_EQ(out, bytes) << value;
    }
}

midi::Bytes header_and_track(std::uint32_t track_size) {
    // The header says six bytes follow, format 0, one track, and 0x01E0 = 480 ticks to a beat.
    // With the track's tag and the four bytes of its size, this makes 22 bytes, which the tests
    // below rely on.
    midi::Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    midi::append_be32(out, track_size);
    return out;
}

// Each event begins with the ticks since the one before. Only the first note off of a chord waits,
// for 0x83 0x60 or 480 ticks, one beat; the others follow with 0, so the notes of a chord end
// together.
const midi::Bytes c_then_dm_events{
    0x00, 0x90, 60,   64,  0x00, 0x90, 64,   64, 0x00, 0x90, 67,   64,      // C on
    0x83, 0x60, 0x80, 60,  64,   0x00, 0x80, 64, 64,   0x00, 0x80, 67, 64,  // one beat, C off
    0x00, 0x90, 62,   64,  0x00, 0x90, 65,   64, 0x00, 0x90, 69,   64,      // Dm on
    0x83, 0x60, 0x80, 62,  64,   0x00, 0x80, 65, 64,   0x00, 0x80, 69, 64,  // one beat, Dm off
    0x00, 0xFF, 0x2F, 0x00};                                                // End of Track

TEST(MidiFile, HoldsTheChordsOneBeatEachWithoutATempo) {
    // The track's size counts what comes after the size field: 3 for the program change, 25 for
    // each of the two chords and 4 for the end of the track make 57.
    midi::Bytes expected = header_and_track(57);
    expected.insert(expected.end(), {0x00, 0xC0, 0x00});
    expected.insert(expected.end(), c_then_dm_events.begin(), c_then_dm_events.end());
    EXPECT_EQ(midi::build_midi_file({"C", "Dm"}, 0, 0), expected);
    // A tempo below zero is treated like none at all: the file is the same as with 0 and has no
    // tempo event, which leaves the tempo to the player.
    EXPECT_EQ(midi::build_midi_file({"C", "Dm"}, 0, -40), expected);
}

TEST(MidiFile, RecordsTheTempoBeforeTheProgramChange) {
    // 90 BPM: 666666 microseconds a beat, 0x0A2C2A.
    midi::Bytes expected = header_and_track(64);
    expected.insert(expected.end(), {0x00, 0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2A, 0x00, 0xC0, 24});
    expected.insert(expected.end(), c_then_dm_events.begin(), c_then_dm_events.end());
    EXPECT_EQ(midi::build_midi_file({"C", "Dm"}, 24, 90), expected);
}

TEST(MidiFile, ClampsTheTempoToWhatSetTempoHolds) {
    // Microseconds to a beat, 60000000 divided by the tempo. 3 BPM would need 20000000, more than
    // the largest three-byte value, 16777215; a tempo above 60000000 would give 0 and is raised to
    // 1.
    EXPECT_EQ(midi::tempo_us(120), 500000u);
    EXPECT_EQ(midi::tempo_us(3), 16777215u);  // 20 s a beat does not fit in three bytes
    EXPECT_EQ(midi::tempo_us(60'000'000), 1u);
    EXPECT_EQ(midi::tempo_us(std::numeric_limits<int>::max()), 1u);
}

TEST(MidiFile, WritesFiveNotesForANinthAndAnEmptyTrackForNoChords) {
    const midi::Bytes ninth = midi::build_midi_file({"C9"}, 0, 0);
    // The header, the program change, five note ons and five note offs of four bytes each, one
    // byte more for the two-byte time of the first note off, and the end of the track: 70 bytes.
    EXPECT_EQ(ninth.size(), 22u + 3 + 5 * 4 + 5 * 4 + 1 + 4);
    // Counting 0x90 bytes counts the note ons, because no other byte of this file has that value:
    // notes and velocities stay below 0x80.
    EXPECT_EQ(std::count(ninth.begin(), ninth.end(), 0x90), 5);

    // With no chords the track is still complete: three bytes for the program change and four for
    // the end of the track.
    midi::Bytes empty = header_and_track(7);
    empty.insert(empty.end(), {0x00, 0xC0, 73, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(midi::build_midi_file({}, 73, 0), empty);
}

TEST(MidiFile, TrackLengthMatchesForLongProgressions) {
    // Long enough for the track's size to need three of its four bytes, so a size cut to 16 bits
    // or written in the wrong order would be noticed.
    const theory::ChordList chords(5000, "Bbmaj7");
    const midi::Bytes file = midi::build_midi_file(chords, 0, 120);
    // Puts the size together from the last four bytes of the 22 at the front, highest first, as
    // the file format stores numbers.
    const std::uint32_t length = (file[18] << 24) | (file[19] << 16) | (file[20] << 8) | file[21];
    EXPECT_EQ(length, file.size() - 22);
    // The tempo, the program and the end of the track, and for each four-note chord 16 bytes of
    // note ons, 5 for the first note off and 12 for the other three: 14 + 5000 * 33 = 165014.
    EXPECT_EQ(length, 7u + 3 + 5000u * (4 * 4 + 5 + 3 * 4) + 4);
}

// ---- saving -----------------------------------------------------------------------------------

// Drops root's right to write anywhere for the scope, so permission failures happen under CI too.
}  // namespace

int main(int argc, char** argv) {
    // Created before the tests run and alive until they have all ended, since parts of Qt need an
    // application object. It takes `argc` by reference, so that variable must live as long as
    // `app` does.
    QCoreApplication app(argc, argv);
    // Takes GoogleTest's own options, such as a filter, out of the arguments; it has to come
    // before the tests are run.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
