// PortMidi's inputs: messages handed on from their own thread, a device that fails or goes, a
// buffer that overflows; and searching for devices again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "doubles/fake_portmidi.h"
#include "midi/portmidi_port.h"
#include "support/portmidi_fixture.h"

namespace {

using support::PortMidiTest;
using support::Written;

// The messages a PortMidi input hands on, gathered from its reading thread.
class Received {
public:
    void add(const midi::InputMessage& message) {
        const std::lock_guard lock(mutex_);
        messages_.push_back({message.status, message.data1, message.data2});
        changed_.notify_all();
    }
    void fail(const std::string& reason) {
        const std::lock_guard lock(mutex_);
        failures_.push_back(reason);
        changed_.notify_all();
    }
    void lose() {
        const std::lock_guard lock(mutex_);
        ++losses_;
    }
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
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return messages_.size() >= count || !failures_.empty(); });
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
    fake_portmidi::deliver(1, {{0x90, 62, 100}});
    EXPECT_EQ(fake_portmidi::unread(1), 1u);  // nothing reads after closing
    EXPECT_EQ(pm().calls.back(), "Pm_Close 1");
    EXPECT_EQ(pm().open_streams, 0);
    EXPECT_TRUE(received.failures().empty());
}

TEST_F(PortMidiTest, AnInputThatFailsIsReportedOnceAndReadNoMore) {
    pm().devices = {{"Keyboard", false}};
    auto portmidi = midi::PortMidi::initialise();
    Received received;
    auto input = portmidi->open_input(0, received.handlers());
    fake_portmidi::vanish(0, "ALSA: device unplugged");
    received.wait_for(1);
    fake_portmidi::deliver(0, {{0x90, 60, 100}});
    input.reset();  // closes it
    EXPECT_EQ(received.failures(), std::vector<std::string>{"ALSA: device unplugged"});
    EXPECT_EQ(received.wait_for(0), Written{});
    EXPECT_EQ(pm().open_streams, 0);
}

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
    EXPECT_EQ(received.losses(), 1);
    EXPECT_TRUE(received.failures().empty());
}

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

TEST_F(PortMidiTest, SearchingAgainTerminatesInitialisesAndListsTheDevicesThereAreNow) {
    pm().devices = {{"Synth"}};
    auto portmidi = midi::PortMidi::initialise();
    {
        auto port = portmidi->open_output(0, 0);
        EXPECT_THROW(portmidi->search_again(), std::logic_error);  // a stream is open
    }
    pm().devices = {{"Synth"}, {"USB Keyboard", false}, {"USB Synth"}};  // plugged in meanwhile
    pm().calls.clear();
    portmidi->search_again();
    EXPECT_EQ(std::vector<std::string>(pm().calls.begin(), pm().calls.begin() + 2),
              (std::vector<std::string>{"Pm_Terminate", "Pm_Initialize"}));
    ASSERT_EQ(portmidi->devices().size(), 3u);
    EXPECT_EQ(portmidi->devices()[2].name, "USB Synth");
    EXPECT_EQ(pm().initialised, 1);

    pm().initialise_result = pmInsufficientMemory;  // it fails: nothing is listed, and later ...
    EXPECT_THROW(portmidi->search_again(), midi::OpenError);
    EXPECT_TRUE(portmidi->devices().empty());
    EXPECT_EQ(pm().initialised, 0);
    pm().initialise_result = pmNoError;  // ... it can be searched again
    portmidi->search_again();
    EXPECT_EQ(portmidi->devices().size(), 3u);
    portmidi.reset();
    EXPECT_EQ(pm().initialised, 0);
}

}  // namespace
