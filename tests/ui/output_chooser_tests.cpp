// Choosing the output: the list, switching with the program first, an output that will not open,
// the built-in synthesizer loading in the background or falling silent, and starting on it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/fluidsynth_output.h"
#include "support/chord_tab.h"
#include "support/main_window.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::MainAppTest;
using support::send_key;

// Drives the output drop-down on PortMidi's double and a recording synthesizer, then checks what
// each output was sent, which streams stay open and which boxes were shown. The drop-down leaves
// out the two devices marked false, so its rows and the device numbers differ: rows 0, 1 and 2 are
// devices 0, 3 and 4, and row 3 is the built-in synthesizer. choose() takes rows, sent_to() takes
// device numbers. A synthesizer is opened through open_synth off the window's thread, so tests
// that pick it wait for loading() to end before they look at the result.
class OutputChooserTest : public MainAppTest {
protected:
    OutputChooserTest()
        : MainAppTest({{"Midi Through Port-0"},
                       {"Midi Through Port-0", false},
                       {"USB Keyboard", false},
                       {"FLUID Synth (4242)"},
                       {"Unplugged", true, "ALSA", pmHostError}}) {}
    QComboBox* combo() { return window.output_chooser->output_combo; }
    // What a user does with the keyboard: open the list, move to the item, take it.
    void choose(int index) {
        combo()->setFocus();
        QTest::keyClick(combo(), Qt::Key_Down, Qt::AltModifier);
        QAbstractItemView* list = combo()->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }))
            << "the drop-down's list never opened";
        // Counts the rows itself and doesn't ask the list again after each key: from row 0 to row
        // 3 it sends Down three times, from 1 to 0 Up once, and for the current row nothing but
        // Return. The tests ask for rows 0 to 3, so the count never has to cross the blank entry
        // at row 4.
        for (int row = list->currentIndex().row(); row != index; row += row < index ? 1 : -1) {
            QTest::keyClick(list, row < index ? Qt::Key_Down : Qt::Key_Up);
        }
        QTest::keyClick(list, Qt::Key_Return);
    }
    // Reads the value a screen reader would be given, which has to follow the visible text after a
    // switch.
    QString announced() {
        return QAccessible::queryAccessibleInterface(combo())->text(QAccessible::Value);
    }
    // Presses the key without ever releasing it, so a note-off for 60 in a test that uses this
    // comes from the window ending the note, not from the keyboard.
    void hold_c() { send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_A); }
};

TEST_F(OutputChooserTest, ListsEveryOutputAndShowsTheOneInUseOnBothTabs) {
    QStringList names;
    for (int i = 0; i < combo()->count(); ++i) {
        names << combo()->itemText(i);
    }
    // The two inputs are missing, one of them despite sharing its name with device 0. After the
    // synthesizer come a blank entry and the one that searches for devices again.
    EXPECT_EQ(names, (QStringList{"Midi Through Port-0", "FLUID Synth (4242)", "Unplugged",
                                  "内蔵シンセサイザー", "", "MIDIデバイスを再検索"}));
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
    EXPECT_EQ(announced(), "Midi Through Port-0");
    EXPECT_FALSE(combo()->isEditable());
    // The chooser sits in the notebook's corner and not on a page, which is why changing tabs
    // leaves it visible.
    EXPECT_EQ(window.notebook->cornerWidget(Qt::TopRightCorner), window.output_chooser);
    window.notebook->setCurrentIndex(1);
    EXPECT_TRUE(combo()->isVisible());
}

TEST_F(OutputChooserTest, SwitchingOpensTheNewWithTheProgramFirstThenEndsHeldNotesAndClosesTheOld) {
    window.piano_tab->inst_combo->setCurrentText("オルガン");
    hold_c();
    // Forgets the calls made while opening the window and pressing the key, so that the list
    // compared below begins with the switch. The messages sent_to() returns are kept apart from
    // these and still start at the first program.
    pm().calls.clear();
    window.output_chooser->choose(1);  // the keyboard keeps the focus and the key stays held
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), program(16), on(60, 127), off(60, 127)}));
    EXPECT_EQ(sent_to(3), (std::vector<Sent>{program(16)}));
    // Should the new one not open, the old one plays on with the key still held.
    EXPECT_EQ(pm().calls, (std::vector<std::string>{"Pm_OpenOutput 3", "Pm_WriteShort 3",
                                                    "Pm_WriteShort 0", "Pm_Close 0"}));
    EXPECT_EQ(combo()->currentText(), "FLUID Synth (4242)");
    EXPECT_EQ(announced(), "FLUID Synth (4242)");
    // The key was never let go, yet a second press must sound on the new output: ending the note
    // at the switch also has to forget that the key was down.
    hold_c();
    EXPECT_EQ(sent_to(3).back(), on(60, 127));
    EXPECT_EQ(pm().open_streams, 1);
}

TEST_F(OutputChooserTest, TheDropDownSwitchesByKeysAndGivesTheKeysBackToTheKeyboard) {
    choose(1);
    choose(0);
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
    EXPECT_EQ(sent_to(3), (std::vector<Sent>{program(0)}));
    // Device 0 gets its program twice because it was closed by the first switch and opened afresh
    // by the second.
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), program(0)}));
    EXPECT_EQ(pm().open_streams, 1);
    EXPECT_EQ(QApplication::focusWidget(), window.piano_tab->canvas);
}

TEST_F(OutputChooserTest, AnOutputThatWillNotOpenLeavesTheOldOneInUse) {
    // The reason the box must give for row 2, the device set up to fail with pmHostError.
    pm().host_error = "ALSA: no such port";
    choose(2);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::error);
    EXPECT_EQ(dialogs.shown[0].title, "MIDIエラー");
    EXPECT_EQ(dialogs.shown[0].text,
              "MIDI出力「Unplugged」を開けませんでした。\n理由: ALSA: no such port\n\n"
              "引き続き「Midi Through Port-0」を使います。");
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
    // A note played after the failure shows that the old stream still works, not just that its
    // name is back in the drop-down.
    hold_c();
    EXPECT_EQ(sent_to(0).back(), on(60, 127));
    EXPECT_EQ(pm().open_streams, 1);
}

TEST_F(OutputChooserTest, TheSynthesizerLoadsInTheBackgroundAndTakesTheInstrumentChosenMeanwhile) {
    std::promise<void> loaded;
    // A shared future, so that the lambda holding it can be copied. The wait on it is limited to
    // ten seconds, so a test that stops early doesn't leave the loading thread blocked for good.
    std::shared_future<void> gate = loaded.get_future().share();
    open_synth = [this, gate](int program) {
        gate.wait_for(std::chrono::seconds(10));  // still loading
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    choose(3);
    EXPECT_TRUE(window.output_chooser->loading());
    EXPECT_FALSE(combo()->isEnabled());
    EXPECT_EQ(combo()->currentText(), "内蔵シンセサイザー");
    window.piano_tab->inst_combo->setCurrentText("フルート");  // still sounds on device 0
    loaded.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";

    EXPECT_TRUE(combo()->isEnabled());
    EXPECT_EQ(window.output_chooser->in_use(), 3u);
    // Loading began with program 0, the one handed to open_synth; the flute, 73, was chosen before
    // the gate opened and has to be passed on once the synthesizer takes over. Device 0 was still
    // in use at that moment, so it gets 73 as well.
    EXPECT_EQ(synth_sound.sent, (std::vector<Sent>{program(0), program(73)}));
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), program(73)}));
    EXPECT_EQ(pm().calls.back(), "Pm_Close 0");
    hold_c();
    EXPECT_EQ(synth_sound.sent.back(), on(60, 127));
}

TEST_F(OutputChooserTest, ASynthesizerThatCannotPlayIsReportedAndTheOldOutputStays) {
    // The exception is thrown while loading, away from the window's thread, and has to arrive as a
    // box. Its kind gives the sentence about the audio output, its text the part in brackets.
    open_synth = [](int) -> std::unique_ptr<midi::Output> {
        throw audio::SynthError(audio::SynthError::Kind::audio_output, "no sound card");
    };
    choose(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "内蔵シンセサイザーを使えません。\n\n音声出力を開けません（no sound card）。\n\n"
              "引き続き「Midi Through Port-0」を使います。");
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
    EXPECT_EQ(pm().open_streams, 1);
}

TEST_F(OutputChooserTest, ChoosingStopsAPlayingProgressionOnTheOldOutputFirst) {
    play_a_progression();
    choose(1);
    EXPECT_FALSE(window.chord_tab->playing());
    EXPECT_EQ(window.chord_tab->play_button->text(), "再生");
    // Kept in one vector so that both iterators below belong to the same object.
    const std::vector<Sent> old = sent_to(0);
    EXPECT_EQ(std::vector<Sent>(old.end() - 3, old.end()),
              (std::vector<Sent>{off(60, 100), off(64, 100), off(67, 100)}));
    EXPECT_EQ(sent_to(3), (std::vector<Sent>{program(0)}));
}

// A synthesizer whose audio output the test can stop, from another thread, as a watchdog would.
class StoppableSynth final : public doubles::RecordingOutput {
public:
    using RecordingOutput::RecordingOutput;
    // The lock is needed because the handler is set by the chooser's side and read from the thread
    // that stop_sounding() starts.
    void watch(midi::FailureHandler on_failure) override {
        const std::lock_guard lock(mutex_);
        on_failure_ = std::move(on_failure);
    }
    // The unnamed thread is joined at the end of its own statement, so the handler has already
    // run, on that other thread, when this returns. It runs with mutex_ held: a handler that
    // called watch() or watcher() on this object would lock the mutex twice. Before watch() has
    // been called, nothing happens.
    void stop_sounding() {
        std::jthread([this] {
            const std::lock_guard lock(mutex_);
            if (on_failure_) {
                on_failure_("the audio output stopped");
            }
        });
    }
    // Hands out a copy, which a test can still call once the synthesizer itself is gone.
    midi::FailureHandler watcher() {
        const std::lock_guard lock(mutex_);
        return on_failure_;
    }

private:
    std::mutex mutex_;
    midi::FailureHandler on_failure_;
};

TEST_F(OutputChooserTest, AnOutputThatStopsSoundingIsToldOnceAndCanBeChosenAgain) {
    // Plain pointers that keep nothing alive: the chooser owns the synthesizers, so synths[0] must
    // not be touched after the second one has replaced it.
    std::vector<StoppableSynth*> synths;
    open_synth = [&](int program) {
        auto synth = std::make_unique<StoppableSynth>(synth_sound);
        synth->set_instrument(program);
        synths.push_back(synth.get());
        return synth;
    };
    choose(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    ASSERT_EQ(synths.size(), 1u);
    dialogs.choice_answers = {1};  // 閉じる
    synths[0]->stop_sounding();
    // Two reports are made before the event loop runs again. The events processed after the first
    // box give a second box its chance to appear, so the count of one means something.
    synths[0]->stop_sounding();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.shown.empty(); })) << "no box was ever shown";
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);  // once
    EXPECT_EQ(dialogs.shown[0].title, "MIDIエラー");
    EXPECT_EQ(dialogs.shown[0].text,
              "「内蔵シンセサイザー」の音が止まりました。\n理由: the audio output stopped\n\n"
              "音声サーバー（PulseAudio や PipeWire）が止まったのかもしれません。"
              "右上の「MIDI出力:」で別の出力を選ぶか、音声サーバーが動いてから"
              "「内蔵シンセサイザー」をもう一度選んでください。");
    EXPECT_EQ(dialogs.offered[0], (QStringList{"出力を選ぶ", "閉じる"}));
    EXPECT_FALSE(combo()->view()->isVisible());

    // Chosen again, it is opened anew; a late report of the old one changes nothing.
    const midi::FailureHandler old_watcher = synths[0]->watcher();
    choose(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    ASSERT_EQ(synths.size(), 2u);
    // the new one gets its program before the old one closes
    EXPECT_EQ(synth_sound.sent, (std::vector<Sent>{program(0), program(0), doubles::closed()}));
    // Joined before the next line, so whatever the late report queued is already waiting when the
    // events are processed.
    std::jthread([&] { old_watcher("the audio output stopped"); });  // a report late in coming
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    choose(3);  // in use and sounding: nothing to do
    EXPECT_EQ(synths.size(), 2u);
}

class StartingOnTheSynth : public OutputChooserTest {
protected:
    // Skips the base fixture's set-up, so no output is open and each test has to call
    // start_on_synth() itself. Its first argument is the output to fall back on.
    void SetUp() override {}  // nothing in use yet
};

TEST_F(StartingOnTheSynth, TheSynthesizerTakesOverOnceLoaded) {
    window.output_chooser->start_on_synth(0, "device 0 is silent");
    EXPECT_EQ(combo()->currentText(), "内蔵シンセサイザー");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    EXPECT_EQ(window.output_chooser->in_use(), 3u);
    EXPECT_EQ(synth_sound.sent, (std::vector<Sent>{program(0)}));
    EXPECT_EQ(pm().open_streams, 0);  // device 0 was never opened
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StartingOnTheSynth, ClosingWhileItLoadsReturnsAtOnceAndTheSynthesizerClosesUnused) {
    std::promise<void> loaded;
    std::shared_future<void> gate = loaded.get_future().share();
    // Held at the gate until the window has closed. Letting it go earlier could finish the loading
    // first, and the test would then see an ordinary close.
    open_synth = [this, gate](int program) {
        gate.wait_for(std::chrono::seconds(10));  // an audio server slow to answer
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    window.output_chooser->start_on_synth(0, "device 0 is silent");
    QCoreApplication::processEvents();  // loading has begun
    EXPECT_TRUE(window.close());        // without waiting for it
    loaded.set_value();
    // The program and the closing are recorded on the loading thread at a time of its own, so the
    // test waits for both entries, and takes the lock before reading them.
    ASSERT_TRUE(synth_sound.wait_until([](const std::vector<Sent>& sent) {
        return sent.size() == 2;
    })) << "the synthesizer that finished loading after the window closed was never closed";
    QCoreApplication::processEvents();  // its report, had it not been abandoned
    const std::lock_guard lock(synth_sound.mutex);
    EXPECT_EQ(synth_sound.sent, (std::vector<Sent>{program(0), doubles::closed()}));
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(StartingOnTheSynth, DeviceZeroIsUsedAfterAllWhenTheSynthesizerCannotPlayAndTheUserIsTold) {
    open_synth = [](int) -> std::unique_ptr<midi::Output> {
        throw audio::SynthError(audio::SynthError::Kind::audio_output, "no sound card");
    };
    // Answers the box with its first button, which must open the list of outputs; the second
    // button, used in an earlier test, leaves it shut.
    dialogs.choice_answers = {0};  // 出力を選ぶ
    window.output_chooser->start_on_synth(0, "device 0 is silent");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
    // Device 0 is opened only after the synthesizer has failed, and like any output it gets its
    // program first.
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0)}));
    // Device 0 is in use, and the user learns that it makes no sound and where to choose.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "MIDIエラー");
    EXPECT_EQ(dialogs.shown[0].text,
              "内蔵シンセサイザーを使えません。\n音声出力を開けません（no sound card）。\n\n"
              "代わりに「Midi Through Port-0」に送りますが、このポートはそれだけでは音を出しません"
              "（受け取ったメッセージを、つながっている他のプログラムに渡すだけです）。\n\n"
              "右上の「MIDI出力:」で、音の出る出力を選んでください。");
    EXPECT_EQ(dialogs.offered[0], (QStringList{"出力を選ぶ", "閉じる"}));
    EXPECT_TRUE(combo()->view()->isVisible());  // the list of outputs is open
    // Closes the list the answer opened, so that no popup is left over when the window is torn
    // down.
    combo()->hidePopup();
}

}  // namespace
