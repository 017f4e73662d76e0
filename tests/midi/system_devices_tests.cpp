// The program's devices on PortMidi's double: how they open, what is watched, where failures go,
// and what start-up asks of device 0.
#include <gtest/gtest.h>

#include <mutex>

#include "doubles/fake_portmidi.h"
#include "doubles/recording_output.h"
#include "doubles/scripted_sequencer.h"
#include "midi/system_devices.h"

namespace {

fake_portmidi::State& pm() {
    return fake_portmidi::state();
}

// The program's devices with a scripted sequencer, where `pm()` says what PortMidi lists.
struct Devices {
    // The defaults stand for a program with ALSA whose ports nobody asks about. Passing false for
    // `watch` gives the sequencer a null link and leaves the scripted one unused, which is how the
    // tests play a build without ALSA.
    explicit Devices(std::function<midi::SequencerPorts()> ports = {}, bool watch = true) {
        // Opening input `id` must leave a subscription behind for the watcher to find, so the
        // double makes one at that moment: opening input 1 subscribes 21:0 to 130:1. The hook is
        // set before `system` is built, so it is in place for whatever opens an input.
        pm().on_open_input = [this](int id) { sequencer.subscribe({{20 + id, 0}, {130, id}}); };
        system.emplace(midi::Sequencer{std::move(ports), watch ? sequencer.link() : nullptr},
                       "built-in", [this](int program) {
                           // The recorder gets the program after it is built, so a test sees the
                           // program number asked of the synthesizer as the first message in
                           // `synth_sound`.
                           auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
                           synth->set_instrument(program);
                           return synth;
                       });
    }
    // The double's state outlives this object and its hook holds `this`; left in place, the next
    // input opened would call into a destroyed sequencer.
    ~Devices() { pm().on_open_input = {}; }

    doubles::ScriptedSequencer sequencer;
    doubles::Recording synth_sound;
    // Declared last so that it is destroyed first, while the sequencer and the recording it refers
    // to still exist. It is optional so that the constructor can set the hook before building it.
    std::optional<midi::SystemDevices> system;
};

class SystemDevicesTest : public testing::Test {
protected:
    void SetUp() override { fake_portmidi::reset(); }
};

// Catalogue positions are not PortMidi ids. The input with id 1 is left out of the outputs, so
// entry 1 is device 2, and the program change of `open(1, 24)` has to turn up in `written_to[2]`.
TEST_F(SystemDevicesTest, ListsPortMidisOutputsThenTheSynthesizerAndItsInputs) {
    pm().devices = {{"Synth"}, {"Keys", false}, {"Other Synth"}};
    Devices devices;
    midi::DeviceCatalogue& catalogue = devices.system->catalogue();
    ASSERT_EQ(catalogue.entries().size(), 3u);
    EXPECT_EQ(catalogue.entries()[1].name, "Other Synth");
    EXPECT_EQ(catalogue.entries()[2].name, "built-in");
    ASSERT_EQ(catalogue.inputs().size(), 1u);
    auto output = catalogue.open(1, 24);
    EXPECT_EQ(pm().written_to[2], (std::vector<fake_portmidi::Bytes>{{0xC0, 24, 0}}));
    auto synth = catalogue.open(2, 5);
    EXPECT_EQ(devices.synth_sound.sent, (std::vector<doubles::Sent>{doubles::program(5)}));
}

// Inputs are numbered among themselves, and here both numberings agree because no output is
// listed. The CoreMIDI input is opened first, to show that it leaves the sequencer unopened before
// the ALSA one opens it.
TEST_F(SystemDevicesTest, WatchesTheInputsOfALSAOnly) {
    pm().devices = {{"Keys", false}, {"Pads", false, "CoreMIDI"}};
    Devices devices;
    midi::DeviceCatalogue& catalogue = devices.system->catalogue();
    EXPECT_EQ(devices.sequencer.opened(), 0);  // until an input needs it
    auto pads = catalogue.open_input(1, {});
    EXPECT_EQ(devices.sequencer.opened(), 0);
    auto keys = catalogue.open_input(0, {});
    EXPECT_EQ(devices.sequencer.opened(), 1);
}

TEST_F(SystemDevicesTest, WithoutALSAAnInputOfALSAIsSaidToGoUnwatched) {
    pm().devices = {{"Keys", false}};
    Devices devices({}, false);
    testing::internal::CaptureStderr();
    auto keys = devices.system->catalogue().open_input(0, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ongaku: built without ALSA, the program cannot tell when MIDI device 0 \"Keys\" is "
              "unplugged\n");
}

// Told of write failures, as the window is.
struct Reports {
    // The returned handler holds `this`, so a `Reports` must stay in place for as long as a port
    // may still report to it.
    midi::WriteErrorHandler handler() {
        return [this](const std::string& reason) {
            const std::lock_guard lock(mutex);
            told.push_back(reason);
        };
    }
    std::mutex mutex;
    std::vector<std::string> told;
};

TEST_F(SystemDevicesTest, AWriteThatFailsIsSaidAndToldToWhoeverListensNowPortsOpenedBeforeToo) {
    pm().devices = {{"Synth"}};
    pm().host_error = "ALSA: device unplugged";
    Devices devices;
    // The port is opened before anyone listens. The handler therefore has to be looked up when a
    // write fails, not copied into the port when it opens.
    const std::unique_ptr<midi::Output> port = devices.system->open_device_zero();
    Reports reports;
    devices.system->report_write_errors_to(reports.handler());
    // Queued after opening, because opening itself writes a program change, which would take this
    // result and fail the opening instead of the note.
    pm().write_results = {pmHostError};
    testing::internal::CaptureStderr();
    port->note_on(60, 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ongaku: MIDI output failed: ALSA: device unplugged\n");
    EXPECT_EQ(reports.told, std::vector<std::string>{"ALSA: device unplugged"});
}

TEST_F(SystemDevicesTest, PortMidiThatWouldNotStartIsStartedBySearchingAgain) {
    // PortMidi fails while `Devices` is being built, yet building it must not throw: the program
    // still starts with its synthesizer. The failure comes out only when device 0 is asked for.
    pm().initialise_result = pmInsufficientMemory;
    Devices devices;
    EXPECT_THROW(static_cast<void>(devices.system->open_device_zero()), midi::OpenError);
    EXPECT_EQ(devices.system->catalogue().entries().size(), 1u);  // the synthesizer alone
    EXPECT_EQ(devices.system->device_zero_silence(), std::nullopt);

    pm().initialise_result = pmNoError;
    pm().devices = {{"USB Synth"}};
    // The same `SystemDevices` is used throughout, so the search has to start PortMidi and fill
    // the catalogue in place: one entry becomes two, the new device ahead of the synthesizer.
    devices.system->catalogue().search_again();
    ASSERT_EQ(devices.system->catalogue().entries().size(), 2u);
    // Its ports report failed writes as those of a PortMidi that started at once do.
    Reports reports;
    devices.system->report_write_errors_to(reports.handler());
    auto port = devices.system->catalogue().open(0, 0);
    pm().write_results = {pmBadPtr};
    testing::internal::CaptureStderr();
    port->note_on(60, 100);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports.told.size(), 1u);
}

midi::SequencerPorts through_port_with_nothing_reading() {
    // Kernel client 14, port 0, with an empty list of readers. The empty braces at the end are the
    // error text, unused when ports are given.
    return {{{{14, 0, "Midi Through Port-0", true, true, true, {}}}}, {}};
}

TEST_F(SystemDevicesTest, DeviceZeroIsSilentWhenItIsTheThroughPortAndNothingThatSoundsReads) {
    // The port is listed once as an output and once as an input; device 0 is the output, the one
    // that start-up would play through.
    pm().devices = {{"Midi Through Port-0"}, {"Midi Through Port-0", false}};
    int asked = 0;
    Devices devices([&] {
        ++asked;
        return through_port_with_nothing_reading();
    });
    EXPECT_EQ(devices.system->device_zero(), "MIDI device 0 \"Midi Through Port-0\"");
    const std::optional<std::string> silence = devices.system->device_zero_silence();
    ASSERT_TRUE(silence);
    EXPECT_NE(silence->find("is ALSA's through port 14:0 and nothing reads from it"),
              std::string::npos)
        << *silence;
    // Naming the device does not ask the sequencer; only the question about silence does, and it
    // asks once.
    EXPECT_EQ(asked, 1);
}

TEST_F(SystemDevicesTest, WithoutALSADeviceZeroIsUsedAsItIsAndThatIsSaid) {
    pm().devices = {{"Midi Through Port-0"}};
    Devices devices({}, false);
    testing::internal::CaptureStderr();
    // No value means that device 0 may be used. Without a way to ask for readers, the doubt goes
    // to standard error and the device is kept.
    EXPECT_EQ(devices.system->device_zero_silence(), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ongaku: MIDI device 0 \"Midi Through Port-0\" looks like ALSA's through port, which "
              "sounds only through what reads from it; built without ALSA, the program cannot "
              "ask, and uses it as it is\n");
}

}  // namespace
