// Start-up: device 0, or the built-in synthesizer when device 0 is silent or will not open, or
// the end; and what the user is told.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "audio/fluidsynth_output.h"
#include "doubles/recording_dialogs.h"
#include "doubles/recording_output.h"
#include "midi/portmidi_port.h"
#include "support/chord_tab.h"
#include "ui/devices/startup.h"

namespace {

// Checks how ui::open_output settles what the program plays through at the start, and what the
// user is told about it. A test adjusts the openers and the queued answers, calls it, and reads
// the kind, output and texts returned beside the boxes recorded. As set up, opening the port fails
// and the synthesizer opens; device_zero_opens turns the first of these round. The soundfont path
// and the silence check are then changed to reach the remaining outcomes.
class StartUp : public testing::Test {
protected:
    doubles::RecordingDialogs dialogs;
    doubles::Recording port_sound;
    int synths_opened = 0;
    ui::OutputOpeners openers{
        .open_port = []() -> std::unique_ptr<midi::Output> {
            // The failed step and the text both reach the user: the step decides the Japanese
            // sentence in the box, and the text follows as its reason.
            throw midi::OpenError(midi::OpenStep::find_device, 0, "PortMidi lists no MIDI devices");
        },
        .open_synth =
            [this] {
                ++synths_opened;
                return audio::FluidSynthOutput::offline();
            },
        .device_zero_silence = {},
    };
    void device_zero_opens() {
        // Replaces the opener that throws, so this has to be called before open_output.
        openers.open_port = [this] {
            return std::make_unique<doubles::RecordingOutput>(port_sound);
        };
    }
};

TEST_F(StartUp, AnOpenPortIsUsedAndNothingIsShown) {
    device_zero_opens();
    const ui::StartingOutput start = ui::open_output(dialogs, openers);
    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::device_zero);
    // The output has to be the very kind the port opener makes, which a check for a non-null
    // pointer would not show.
    EXPECT_NE(dynamic_cast<doubles::RecordingOutput*>(start.output.get()), nullptr);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(synths_opened, 0);
}

TEST_F(StartUp, ASilentDeviceZeroGivesWayToTheSynthesizerWithoutABox) {
    device_zero_opens();
    bool asked = false;
    // The flag shows that the question was put at all; a returned text means silent and says why.
    openers.device_zero_silence = [&]() -> std::optional<std::string> {
        asked = true;
        return "MIDI device 0 is ALSA's through port 14:0 and nothing listens to it";
    };
    const ui::StartingOutput start = ui::open_output(dialogs, openers);
    EXPECT_TRUE(asked);
    // load_synth comes without an output and leaves the loading to the caller, whereas synth,
    // further below, arrives with one already open.
    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::load_synth);
    EXPECT_EQ(start.output, nullptr);  // device 0 is not even opened
    EXPECT_EQ(start.why, "MIDI device 0 is ALSA's through port 14:0 and nothing listens to it");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StartUp, WithoutASoundFontASilentDeviceZeroIsUsedAndTheWindowTellsWhy) {
    device_zero_opens();
    openers.device_zero_silence = [] { return std::optional<std::string>("silent"); };
    // With no SoundFont the synthesizer could not play, so the silent device is kept, and the
    // problem is handed on in silent_problem.
    openers.soundfont = "/no/such/GM.sf2";
    const ui::StartingOutput start = ui::open_output(dialogs, openers);
    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::device_zero);
    EXPECT_NE(start.output, nullptr);
    EXPECT_EQ(start.silent_problem, "SoundFont が見つかりません（/no/such/GM.sf2）。");
    EXPECT_TRUE(dialogs.shown.empty());  // the window, once up, tells it

    // The SoundFont is still missing here, but with no silence reported nothing needed the
    // synthesizer, so there is no problem to tell.
    openers.device_zero_silence = {};
    EXPECT_EQ(ui::open_output(dialogs, openers).silent_problem, "");
}

TEST_F(StartUp, WithoutAPortTheUserMayStartWithTheBuiltInSynthesizer) {
    // The answer is an index into the choices offered: 0 starts with the synthesizer and 1 ends
    // the program.
    dialogs.choice_answers = {0};
    const ui::StartingOutput start = ui::open_output(dialogs, openers);
    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::synth);
    EXPECT_NE(dynamic_cast<audio::FluidSynthOutput*>(start.output.get()), nullptr);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::choice);
    EXPECT_EQ(dialogs.shown[0].title, "MIDIエラー");
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(
        "MIDI出力デバイス（デバイス0）を開けませんでした。\n\nMIDIデバイスが見つかりません。\n"
        "理由: PortMidi lists no MIDI devices"))
        << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(dialogs.offered[0], (QStringList{"内蔵シンセサイザーで起動", "終了"}));
}

TEST_F(StartUp, EndingOrClosingTheBoxEndsTheProgram) {
    // Ending by the second choice and closing the box, given as -1, have to come to the same
    // result.
    dialogs.choice_answers = {1, -1};
    EXPECT_EQ(ui::open_output(dialogs, openers).kind, ui::StartingOutput::Kind::quit);
    EXPECT_EQ(ui::open_output(dialogs, openers).kind, ui::StartingOutput::Kind::quit);
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST_F(StartUp, WhenTheSynthesizerCannotPlayOnlyEndingIsOffered) {
    openers.soundfont = "/no/such/GM.sf2";
    EXPECT_EQ(ui::open_output(dialogs, openers).kind, ui::StartingOutput::Kind::quit);
    // A usable path is put back so that the second failure comes from the opener and not again
    // from the missing file.
    openers.soundfont = audio::DEFAULT_SOUNDFONT;
    openers.open_synth = []() -> std::unique_ptr<audio::FluidSynthOutput> {
        throw audio::SynthError(audio::SynthError::Kind::audio_output, "alsa: no sound card");
    };
    EXPECT_EQ(ui::open_output(dialogs, openers).kind, ui::StartingOutput::Kind::quit);

    ASSERT_EQ(dialogs.shown.size(), 2u);
    // Nothing was offered: with neither output usable the user gets a plain error box instead of a
    // choice.
    EXPECT_TRUE(dialogs.offered.empty());
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::error);
    EXPECT_TRUE(dialogs.shown[0].text.endsWith(
        "内蔵シンセサイザーも使えません: SoundFont が見つかりません（/no/such/GM.sf2）。"));
    EXPECT_TRUE(dialogs.shown[1].text.endsWith(
        "内蔵シンセサイザーも使えません: 音声出力を開けません（alsa: no sound card）。"));
}

}  // namespace
