// The built-in synthesizer's audio output, which may not answer: start-up opens it off the
// window's thread while the event loop (and a quit signal) goes on, and after a load that failed
// the window's lists work again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <future>
#include <optional>
#include <thread>

#include "audio/fluidsynth_output.h"
#include "doubles/recording_dialogs.h"
#include "midi/device_switch.h"
#include "support/hang_guard.h"
#include "support/main_window.h"
#include "support/pulse_server.h"
#include "ui/devices/startup.h"

namespace {

using namespace std::chrono_literals;
using support::choose_row;

// Waits, ten seconds at most, until nothing loads on the synthesizer's thread.
bool loading_thread_idle() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (midi::DeviceSwitch::loading_in_background()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// ---- start-up, when device 0 cannot be opened -------------------------------------------------

// The synthesizer's audio output opening on whatever thread start-up gives it, until the test
// lets it answer. Shared with that thread, which may outlive the wait for it.
struct AudioOutput {
    std::promise<std::thread::id> opening;  // on which thread
    std::shared_future<std::thread::id> opening_on = opening.get_future().share();
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::once_flag answered_once;
    void let_it_answer() {
        std::call_once(answered_once, [this] { answer.set_value(); });
    }
};

class StartUpWaits : public testing::Test {
protected:
    void TearDown() override {
        output->let_it_answer();
        EXPECT_TRUE(loading_thread_idle()) << "the opening never finished";
    }

    std::shared_ptr<AudioOutput> output = std::make_shared<AudioOutput>();
    doubles::RecordingDialogs dialogs;
    ui::OutputOpeners openers{
        .open_port = []() -> std::unique_ptr<midi::Output> {
            throw midi::OpenError(midi::OpenStep::find_device, 0, "PortMidi lists no MIDI devices");
        },
        .open_synth =
            [output = output] {
                output->opening.set_value(std::this_thread::get_id());
                output->answered.wait_for(5s);
                return audio::FluidSynthOutput::offline();
            },
        .device_zero_silence = {},
    };
    const std::thread::id window_thread = std::this_thread::get_id();
    QObject alive_for_the_test;  // what the event loop is asked to run goes with the test
};

TEST_F(StartUpWaits, TheWindowsThreadKeepsItsEventLoopWhileTheSynthesizerOpensElsewhere) {
    std::optional<std::thread::id> seen_opening_on;
    QTimer::singleShot(0, &alive_for_the_test, [&] {
        // Run by an event loop on the window's thread while the audio output opens.
        if (output->opening_on.wait_for(5s) == std::future_status::ready) {
            seen_opening_on = output->opening_on.get();
        }
        output->let_it_answer();
    });
    dialogs.choice_answers = {0};
    const ui::StartingOutput start = ui::open_output(dialogs, openers);

    ASSERT_TRUE(seen_opening_on) << "the window's thread ran no event loop while it opened";
    EXPECT_NE(*seen_opening_on, window_thread);
    // Then the box, as ever.
    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::synth);
    EXPECT_NE(start.output, nullptr);
    ASSERT_EQ(dialogs.offered.size(), 1u);
    EXPECT_EQ(dialogs.offered[0], (QStringList{"内蔵シンセサイザーで起動", "終了"}));
}

TEST_F(StartUpWaits, AQuitSignalWhileTheSynthesizerOpensEndsTheStartAtOnce) {
    QTimer::singleShot(0, &alive_for_the_test, [&] {
        static_cast<void>(output->opening_on.wait_for(5s));
        QCoreApplication::exit(128 + SIGTERM);  // as the program's quit signals do
    });
    const ui::StartingOutput start = ui::open_output(dialogs, openers);

    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::quit);
    EXPECT_TRUE(dialogs.shown.empty());
    // Left opening; the program's end knows not to run its destructors under it.
    EXPECT_TRUE(midi::DeviceSwitch::loading_in_background());
    output->let_it_answer();
    EXPECT_TRUE(loading_thread_idle()) << "the synthesizer given up on never finished";
    // The event loop told to end stays so until one runs again: the next tests' loops must run.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST_F(StartUpWaits, AnAudioOutputThatDoesNotAnswerInTimeCountsAsOneThatCannotOpen) {
    openers.synth_wait = 100ms;  // it answers only when the test ends
    const ui::StartingOutput start = ui::open_output(dialogs, openers);

    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::quit);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.offered.empty());
    EXPECT_TRUE(
        dialogs.shown[0].text.endsWith("内蔵シンセサイザーも使えません: 音声出力を開けません（the "
                                       "audio output does not answer）。"))
        << dialogs.shown[0].text.toStdString();
}

// ---- the window, after a load of the synthesizer that failed ---------------------------------

class FailedLoad : public support::MainAppTest {
protected:
    FailedLoad() : MainAppTest({{"Synth A"}, {"Keyboard", false}, {"Synth B"}}) {}
    QComboBox* outputs() { return window.output_chooser->output_combo; }
    QComboBox* inputs() { return window.input_chooser->input_combo; }
    static bool search_enabled(QComboBox* list) {
        const auto* model = qobject_cast<QStandardItemModel*>(list->model());
        return model->item(list->count() - 1)->isEnabled();
    }
};

TEST_F(FailedLoad, AServerThatStopsAnsweringLeavesBothListsAndTheirSearchWorkingAgain) {
    if (!ONGAKU_TEST_WITH_PULSEAUDIO) {
        GTEST_SKIP() << "FluidSynth's own PulseAudio driver waits on a stopped server for ever";
    }
    support::PulseServer server(support::PulseServer::Sink::steady);
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    open_synth = [](int program) -> std::unique_ptr<midi::Output> {
        return audio::open_built_in_synth(audio::DEFAULT_SOUNDFONT, program);
    };
    server.stop();  // hung: the connection gets no answer
    choose_row(outputs(), 2);
    ASSERT_TRUE(window.output_chooser->loading());
    EXPECT_FALSE(outputs()->isEnabled());
    EXPECT_FALSE(search_enabled(inputs()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !window.output_chooser->loading(); },
        static_cast<int>(audio::AUDIO_OUTPUT_LIMIT.count()) * 2 * support::time_scale()))
        << "the synthesizer is still loading";

    // Told as any failure is, and the device stays in use.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "内蔵シンセサイザーを使えません。\n\n"
              "音声出力を開けません（the audio server does not answer）。\n\n"
              "引き続き「Synth A」を使います。");
    EXPECT_TRUE(outputs()->isEnabled());
    EXPECT_EQ(outputs()->currentText(), "Synth A");
    EXPECT_TRUE(search_enabled(inputs()));

    // Both lists work: a search from the input list, then another output.
    const std::size_t before = fake_portmidi::calls().size();
    choose_row(inputs(), inputs()->count() - 1);  // 「MIDIデバイスを再検索」
    const std::vector<std::string> calls = fake_portmidi::calls();
    EXPECT_NE(std::find(calls.begin() + static_cast<long>(before), calls.end(), "Pm_Initialize"),
              calls.end())
        << "no search";
    choose_row(outputs(), 1);
    EXPECT_EQ(window.output_chooser->in_use(), 1u);
    EXPECT_EQ(outputs()->currentText(), "Synth B");
    server.resume();
}

}  // namespace
