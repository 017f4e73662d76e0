// Which port an input watches, and when it fails: the sequencer's answers and announcements are
// a script, PortMidi its double.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <ostream>

#include "doubles/fake_portmidi.h"
#include "doubles/scripted_sequencer.h"
#include "midi/port_watch.h"
#include "midi/portmidi_port.h"

namespace midi {

void PrintTo(const SequencerAddress& address, std::ostream* out) {
    *out << address.client << ':' << address.port;
}

void PrintTo(const Subscription& subscription, std::ostream* out) {
    PrintTo(subscription.sender, out);
    *out << " read by ";
    PrintTo(subscription.receiver, out);
}

}  // namespace midi

namespace {

using midi::SequencerAddress;
using midi::SequencerEvent;
using midi::Subscription;
using EventKind = SequencerEvent::Kind;
using Subscriptions = std::vector<Subscription>;

SequencerEvent port_exit(SequencerAddress port) {
    return {EventKind::port_exit, port};
}
SequencerEvent client_exit(int client) {
    return {EventKind::client_exit, {client, 0}};
}
SequencerEvent unsubscribed(const Subscription& subscription) {
    return {EventKind::unsubscribed, {}, subscription};
}
const SequencerEvent lost{EventKind::lost};

// PortMidi's client in this process, and its ports reading two USB devices of one name.
constexpr int PORTMIDI = 130;
const Subscription keys{{24, 0}, {PORTMIDI, 1}};
const Subscription other_keys{{28, 0}, {PORTMIDI, 2}};

TEST(PortWatchEnds, WhenEitherPortOrItsClientGoesOrTheSubscriptionIsUndone) {
    const struct {
        const char* what;
        SequencerEvent event;
        bool ends;
    } cases[] = {
        {"the device's port goes", port_exit({24, 0}), true},
        {"the device goes, its client with it", client_exit(24), true},
        {"PortMidi's port goes", port_exit({PORTMIDI, 1}), true},
        {"PortMidi's client goes", client_exit(PORTMIDI), true},
        {"the subscription is undone", unsubscribed(keys), true},
        {"another port of the device goes", port_exit({24, 1}), false},
        {"a device of the same name goes", port_exit({28, 0}), false},
        {"its client goes", client_exit(28), false},
        {"another of PortMidi's ports goes", port_exit({PORTMIDI, 2}), false},
        {"another program stops reading the device", unsubscribed({{24, 0}, {129, 0}}), false},
        {"announcements were lost (the sequencer is asked again)", lost, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(midi::ends(c.event, keys), c.ends) << c.what;
    }
}

// ---- the watcher, on a scripted sequencer ----------------------------------------------------

class PortWatcherTest : public testing::Test {
protected:
    // Watches what the next input subscribes to, as PortMidi does between the two calls.
    midi::PortWatch open_input(const Subscription& subscription, const std::string& device = "") {
        const midi::PortWatcher::Readings before = watcher.readings();
        sequencer.subscribe(subscription);
        return watcher.watch_opened(before, device);
    }

    doubles::ScriptedSequencer sequencer;
    midi::PortWatcher watcher{sequencer.link()};
};

TEST_F(PortWatcherTest, OpensTheSequencerOnceWhenAnInputFirstNeedsIt) {
    EXPECT_EQ(sequencer.opened(), 0);
    const midi::PortWatch watch = open_input(keys);
    EXPECT_EQ(sequencer.opened(), 1);
    const midi::PortWatch other = open_input(other_keys);
    EXPECT_EQ(sequencer.opened(), 1);
    EXPECT_EQ(watcher.watched(), (Subscriptions{keys, other_keys}));
}

TEST_F(PortWatcherTest, WatchesTheOneSubscriptionMadeWhileTheInputOpened) {
    const struct {
        const char* what;
        Subscriptions before;
        Subscriptions made;
        std::optional<Subscription> watched;
        const char* said;  // on stderr when nothing is watched
    } cases[] = {
        {"the first input", {}, {keys}, keys, nullptr},
        {"beside an input open already", {keys}, {other_keys}, other_keys, nullptr},
        {"PortMidi subscribed to nothing",
         {keys},
         {},
         std::nullopt,
         "cannot tell when MIDI device 2 \"Keys\" is unplugged: the ALSA sequencer shows no port "
         "that PortMidi began to read\n"},
        {"two at once",
         {},
         {keys, other_keys},
         std::nullopt,
         "cannot tell when MIDI device 2 \"Keys\" is unplugged: the ALSA sequencer shows 2 ports "
         "that the program began to read at once\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        doubles::ScriptedSequencer scripted;
        midi::PortWatcher fresh(scripted.link());
        for (const Subscription& subscription : c.before) {
            scripted.subscribe(subscription);
        }
        const midi::PortWatcher::Readings before = fresh.readings();
        for (const Subscription& subscription : c.made) {
            scripted.subscribe(subscription);
        }
        testing::internal::CaptureStderr();
        const midi::PortWatch watch = fresh.watch_opened(before, "MIDI device 2 \"Keys\"");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(watch.watching(), c.watched.has_value());
        EXPECT_EQ(fresh.watched(), c.watched ? Subscriptions{*c.watched} : Subscriptions{});
        EXPECT_EQ(said, c.said != nullptr ? std::string("ongaku: the program ") + c.said : "");
    }
}

TEST_F(PortWatcherTest, ASequencerThatWillNotOpenIsTriedOnceAndSaidOfEachInput) {
    sequencer.refuse("the ALSA sequencer cannot be opened (No such file or directory)");
    testing::internal::CaptureStderr();
    const midi::PortWatch watch = open_input(keys, "MIDI device 1 \"Keys\"");
    const midi::PortWatch other = open_input(other_keys, "MIDI device 2 \"Keys\"");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ongaku: the program cannot tell when MIDI device 1 \"Keys\" is unplugged: the ALSA "
              "sequencer cannot be opened (No such file or directory)\n"
              "ongaku: the program cannot tell when MIDI device 2 \"Keys\" is unplugged: the ALSA "
              "sequencer cannot be opened (No such file or directory)\n");
    EXPECT_EQ(sequencer.opened(), 1);
    EXPECT_FALSE(watch.watching());
    EXPECT_TRUE(watcher.watched().empty());
}

TEST_F(PortWatcherTest, TellsAWatchItsPortHasGoneAndNoOtherWatch) {
    const midi::PortWatch watch = open_input(keys);
    const midi::PortWatch other = open_input(other_keys);
    ASSERT_TRUE(sequencer.announce({port_exit({24, 1}), client_exit(31)}));
    EXPECT_FALSE(watch.gone());
    EXPECT_FALSE(other.gone());
    ASSERT_TRUE(sequencer.announce({port_exit({28, 0})}));
    EXPECT_FALSE(watch.gone());
    EXPECT_TRUE(other.gone());
    EXPECT_EQ(watcher.watched(), Subscriptions{keys});
    ASSERT_TRUE(sequencer.announce({client_exit(24)}));
    EXPECT_TRUE(watch.gone());
    EXPECT_TRUE(watcher.watched().empty());
}

TEST_F(PortWatcherTest, AsksAgainWhatIsReadWhenAnnouncementsWereLost) {
    const midi::PortWatch watch = open_input(keys);
    const midi::PortWatch other = open_input(other_keys);
    sequencer.unsubscribe(other_keys);  // announced among those lost
    ASSERT_TRUE(sequencer.announce({lost}));
    EXPECT_FALSE(watch.gone());
    EXPECT_TRUE(other.gone());
    EXPECT_EQ(watcher.watched(), Subscriptions{keys});
}

TEST_F(PortWatcherTest, AWatchDroppedIsWatchedNoMore) {
    midi::PortWatch watch = open_input(keys);
    const midi::PortWatch other = open_input(other_keys);
    watch = {};
    EXPECT_EQ(watcher.watched(), Subscriptions{other_keys});
    ASSERT_TRUE(sequencer.announce({client_exit(24)}));
    EXPECT_FALSE(watch.gone());
    EXPECT_FALSE(other.gone());
}

TEST_F(PortWatcherTest, ClosingReturnsAtOnceWhileTheSequencerIsQuiet) {
    const midi::PortWatch watch = open_input(keys);
    std::future<void> closed = std::async(std::launch::async, [this] { watcher.close(); });
    // The reading thread waits on the sequencer alone: only closing can end its wait.
    const bool returned = closed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "closing waited for the sequencer to announce something";
    if (!returned) {
        sequencer.release();
    }
    closed.get();
    EXPECT_TRUE(sequencer.woken());
    // Closed, it watches nothing more and opens nothing.
    EXPECT_FALSE(watcher.readings());
}

TEST(PortWatcher, ClosedBeforeAnyInputNeededItNeverOpensTheSequencer) {
    doubles::ScriptedSequencer sequencer;
    midi::PortWatcher watcher(sequencer.link());
    watcher.close();
    EXPECT_FALSE(watcher.readings());
    EXPECT_EQ(sequencer.opened(), 0);
}

// ---- PortMidi's inputs, watched --------------------------------------------------------------

// What an input tells, from its own thread.
class Told {
public:
    midi::InputHandlers handlers() {
        return {.on_message = [this](const midi::InputMessage&) { add(&messages_); },
                .on_lost = {},
                .on_failure =
                    [this](const std::string& reason) {
                        const std::lock_guard lock(mutex_);
                        failures_.push_back(reason);
                        changed_.notify_all();
                    }};
    }
    // Waits (ten seconds at most) until `count` messages or a failure have come.
    int wait_for(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return messages_ >= count || !failures_.empty(); });
        return messages_;
    }
    std::vector<std::string> failures() {
        const std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    void add(int* count) {
        const std::lock_guard lock(mutex_);
        ++*count;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int messages_ = 0;
    std::vector<std::string> failures_;
};

// PortMidi on its double, with a scripted sequencer that shows what its ALSA input subscribes to.
struct WatchedPortMidi {
    // `ports`: the sequencer's port behind each input device, as PortMidi listed it.
    WatchedPortMidi(std::vector<fake_portmidi::Device> devices,
                    std::map<int, SequencerAddress> ports) {
        fake_portmidi::reset();
        fake_portmidi::state().devices = std::move(devices);
        // PortMidi's ALSA input opens a port of its own, numbered as the device, and subscribes
        // it to the port it listed for the device.
        fake_portmidi::state().on_open_input = [this, ports](int id) {
            sequencer.subscribe({ports.at(id), {PORTMIDI, id}});
        };
        // What the device sends reaches the doorbell's port as well as PortMidi's.
        fake_portmidi::state().on_deliver = [this, ports](int id) { sequencer.ring(ports.at(id)); };
        portmidi = midi::PortMidi::initialise();
    }
    ~WatchedPortMidi() {
        fake_portmidi::state().on_open_input = {};
        fake_portmidi::state().on_deliver = {};
    }

    doubles::ScriptedSequencer sequencer;
    midi::PortWatcher watcher{sequencer.link()};
    std::unique_ptr<midi::PortMidi> portmidi;
};

TEST(WatchedInput, WatchesThePortPortMidiOpenedWhateverItsNameAndPlaceAmongThePortsNow) {
    const struct {
        const char* story;
        std::vector<fake_portmidi::Device> listed;
        std::map<int, SequencerAddress> ports;
        int opened;
        SequencerAddress other;  // a port that goes meanwhile
    } cases[] = {
        // Pads unplugged after PortMidi listed it: the Keys at 24:0 is first among the ports now
        // but still device 1, and the other Keys at 28:0 is now the second.
        {"two devices of one name, after one listed before them went",
         {{"Pads", false}, {"Keys", false}, {"Keys", false}},
         {{0, {20, 0}}, {1, {24, 0}}, {2, {28, 0}}},
         1,
         {28, 0}},
        // Pads plugged in at 20:0 after PortMidi listed the devices: it is first among the ports
        // now, and the Keys is second.
        {"a device plugged in since PortMidi listed the devices",
         {{"Keys", false}},
         {{0, {24, 0}}},
         0,
         {20, 0}},
        {"the second of two devices of one name",
         {{"Keys", false}, {"Keys", false}},
         {{0, {24, 0}}, {1, {28, 0}}},
         1,
         {24, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        WatchedPortMidi midi(c.listed, c.ports);
        Told told;
        const auto input = midi.portmidi->open_input(c.opened, told.handlers(), &midi.watcher);
        EXPECT_EQ(midi.watcher.watched(),
                  (Subscriptions{{c.ports.at(c.opened), {PORTMIDI, c.opened}}}));

        ASSERT_TRUE(midi.sequencer.announce({port_exit(c.other)}));
        fake_portmidi::deliver(c.opened, {{0x90, 60, 100}});
        EXPECT_EQ(told.wait_for(1), 1);  // it plays on
        EXPECT_TRUE(told.failures().empty());

        ASSERT_TRUE(midi.sequencer.announce({port_exit(c.ports.at(c.opened))}));
        told.wait_for(2);
        EXPECT_EQ(told.failures(), std::vector<std::string>{"the device is no longer there"});
    }
}

TEST(WatchedInput, FailsOnceWhenItsDeviceGoesAndReadsNoMore) {
    WatchedPortMidi midi({{"Keys", false}}, {{0, {24, 0}}});
    Told told;
    const auto input = midi.portmidi->open_input(0, told.handlers(), &midi.watcher);
    fake_portmidi::deliver(0, {{0x90, 60, 100}});
    ASSERT_EQ(told.wait_for(1), 1);
    ASSERT_TRUE(midi.sequencer.announce(  // as the kernel tells of a USB device unplugged
        {unsubscribed({{24, 0}, {PORTMIDI, 0}}), port_exit({24, 0}), client_exit(24)}));
    told.wait_for(2);
    EXPECT_EQ(told.failures(), std::vector<std::string>{"the device is no longer there"});
    // PortMidi itself reads on and says nothing; the program reads no more.
    fake_portmidi::deliver(0, {{0x80, 60, 0}});
    ASSERT_TRUE(midi.sequencer.announce({client_exit(24)}));
    EXPECT_EQ(fake_portmidi::unread(0), 1u);
    EXPECT_EQ(told.failures().size(), 1u);
}

TEST(WatchedInput, ClosingTheInputStopsWatchingItsPort) {
    WatchedPortMidi midi({{"Keys", false}, {"Pads", false}}, {{0, {24, 0}}, {1, {20, 0}}});
    Told told;
    auto input = midi.portmidi->open_input(0, told.handlers(), &midi.watcher);
    Told pads_told;
    const auto pads = midi.portmidi->open_input(1, pads_told.handlers(), &midi.watcher);
    input->close();
    EXPECT_EQ(midi.watcher.watched(), (Subscriptions{{{20, 0}, {PORTMIDI, 1}}}));
    ASSERT_TRUE(midi.sequencer.announce({client_exit(24)}));
    input.reset();
    EXPECT_TRUE(told.failures().empty());
    EXPECT_TRUE(pads_told.failures().empty());
}

TEST(WatchedInput, AnInputTheSequencerCannotPlaceIsSaidOnceAndPlays) {
    WatchedPortMidi midi({{"Keys", false}}, {{0, {24, 0}}});
    midi.sequencer.refuse("the ALSA sequencer cannot be opened (No such file or directory)");
    Told told;
    testing::internal::CaptureStderr();
    const auto input = midi.portmidi->open_input(0, told.handlers(), &midi.watcher);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ongaku: the program cannot tell when MIDI device 0 \"Keys\" is unplugged: the ALSA "
              "sequencer cannot be opened (No such file or directory)\n");
    fake_portmidi::deliver(0, {{0x90, 60, 100}});
    EXPECT_EQ(told.wait_for(1), 1);
    EXPECT_TRUE(told.failures().empty());
}

// ---- the reader asleep on its port's doorbell -------------------------------------------------

TEST(WatchedInput, AQuietInputSleepsOnItsDoorbellUntilItsPortSendsSomething) {
    WatchedPortMidi midi({{"Keys", false}}, {{0, {24, 0}}});
    Told told;
    const auto input = midi.portmidi->open_input(0, told.handlers(), &midi.watcher);
    ASSERT_EQ(midi.sequencer.doorbells(), 1);
    // Nothing has come: the reader sleeps on the doorbell rather than looking every millisecond.
    ASSERT_TRUE(midi.sequencer.asleep_on({24, 0}));
    fake_portmidi::deliver(0, {{0x90, 60, 100}, {0x80, 60, 0}});  // rings it
    EXPECT_EQ(told.wait_for(2), 2);
    // After a second's silence it sleeps on the doorbell again.
    ASSERT_TRUE(midi.sequencer.asleep_on({24, 0}));
    fake_portmidi::deliver(0, {{0x90, 62, 100}});
    EXPECT_EQ(told.wait_for(3), 3);
}

TEST(WatchedInput, ClosingOrUnpluggingWakesAReaderAsleepOnItsDoorbell) {
    // The double's doorbell waits for ever unless woken: a reader left asleep would hang here.
    WatchedPortMidi midi({{"Keys", false}, {"Pads", false}}, {{0, {24, 0}}, {1, {20, 0}}});
    Told told;
    auto input = midi.portmidi->open_input(0, told.handlers(), &midi.watcher);
    ASSERT_TRUE(midi.sequencer.asleep_on({24, 0}));
    input->close();
    EXPECT_TRUE(midi.sequencer.doorbell_woken({24, 0}));
    EXPECT_TRUE(told.failures().empty());

    Told pads_told;
    const auto pads = midi.portmidi->open_input(1, pads_told.handlers(), &midi.watcher);
    ASSERT_TRUE(midi.sequencer.asleep_on({20, 0}));
    ASSERT_TRUE(midi.sequencer.announce({port_exit({20, 0})}));
    pads_told.wait_for(1);
    EXPECT_EQ(pads_told.failures(), std::vector<std::string>{"the device is no longer there"});
}

}  // namespace
