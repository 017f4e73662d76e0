// MIDI input in the window: choosing one, what it plays, lights and names, the pedal, its notes
// ended where they played, and an input that goes away or loses messages.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/chord_tab.h"
#include "support/main_window.h"
#include "ui/mailbox.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::choose_row;
using support::InputTest;
using support::send_key;

TEST_F(InputTest, ListsNoneThenTheInputsAndOpensNothingUntilTheUserChooses) {
    EXPECT_EQ(items(inputs()),
              (QStringList{"なし", "Keyboard", "Pads", "", "MIDIデバイスを再検索"}));
    EXPECT_EQ(inputs()->currentText(), "なし");
    EXPECT_EQ(window.input_chooser->in_use(), std::nullopt);
    const std::vector<std::string> calls = fake_portmidi::calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("Pm_OpenInput"); }),
              0);
    // A screen reader reads the label with the list (on Linux as the list's label, elsewhere as
    // its name) and the input shown as its value.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(inputs());
    const auto labels = list->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), "MIDI入力:");
    EXPECT_EQ(list->text(QAccessible::Value), "なし");
    // Both choosers and the tabs fit in the window's 600 pixels; the instrument stays centred.
    const auto in_window = [&](QWidget* w) {
        return QRect(w->mapTo(&window, QPoint()), w->size());
    };
    const QRect instrument = in_window(window.piano_tab->inst_combo);
    EXPECT_NEAR(instrument.center().x(), window.width() / 2, 1);
    EXPECT_LT(in_window(inputs()).right(), instrument.left());
    EXPECT_LT(in_window(window.piano_tab->chord_name_var).bottom(),
              in_window(window.piano_tab->canvas).top());
    EXPECT_LT(in_window(window.piano_tab->inst_combo).right(),
              in_window(window.piano_tab->chord_name_var).left());
    const QTabBar* tabs = window.notebook->tabBar();
    EXPECT_LT(in_window(const_cast<QTabBar*>(tabs)).left() + tabs->tabRect(1).right(),
              in_window(window.output_chooser).left());
    EXPECT_LE(in_window(window.output_chooser).right(), window.width());
}

TEST_F(InputTest, AnInputPlaysThroughTheOutputInUseAndTheKeysAndTheNameFollow) {
    choose_row(inputs(), 1);  // Keyboard
    ASSERT_EQ(window.input_chooser->in_use(), 0u);
    EXPECT_EQ(name(), "");
    // C E G on channel 3, each at its own velocity: channel 0, as the keyboard plays.
    play(1, {{0x92, 60, 90}, {0x92, 64, 80}, {0x92, 67, 70}}, 0, 4);
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 90), on(64, 80), on(67, 70)}));
    EXPECT_EQ(lit(), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(name(), "C");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.piano_tab->chord_name_var)
                  ->text(QAccessible::Name),
              "C");
    // A note outside the octave counts for the name and lights nothing; a key held on screen
    // counts too.
    play(1, {{0x90, 48, 60}}, 0, 5);
    send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_U);  // A#
    EXPECT_EQ(lit(), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(name(), "C7");
    send_key(window.piano_tab->canvas, QEvent::KeyRelease, Qt::Key_U);
    // Note offs, and a note on at velocity 0, which is one.
    play(1, {{0x82, 60, 0}, {0x92, 64, 0}, {0x80, 67, 33}, {0x80, 48, 0}}, 0, 11);
    const std::vector<Sent> sent = sent_to(0);
    EXPECT_EQ(std::vector<Sent>(sent.end() - 4, sent.end()),
              (std::vector<Sent>{off(60, 0), off(64, 64), off(67, 33), off(48, 0)}));
    EXPECT_EQ(lit(), std::vector<int>{});
    EXPECT_EQ(name(), "");
}

TEST_F(InputTest, WithThePedalDownTheKeysAndTheNameFollowTheNotesStillSounding) {
    choose_row(inputs(), 1);
    play(1, {{0xB0, 64, 127}, {0x90, 60, 90}, {0x90, 64, 90}, {0x80, 60, 0}, {0x80, 64, 0}}, 0, 6);
    EXPECT_EQ(lit(), (std::vector<int>{60, 64}));
    EXPECT_EQ(name(), "長3度");
    // Clock, active sensing and a program change change nothing.
    play(1, {{0xF8, 0, 0}, {0xFE, 0, 0}, {0xC0, 40, 0}, {0xE0, 0, 0x30}}, 0, 7);
    EXPECT_EQ(sent_to(0).back(), doubles::bend(0x30 << 7));
    play(1, {{0xB0, 64, 0}}, 0, 8);
    EXPECT_EQ(lit(), std::vector<int>{});
    EXPECT_EQ(name(), "");
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), doubles::control(64, 127), on(60, 90),
                                             on(64, 90), off(60, 0), off(64, 0),
                                             doubles::bend(0x30 << 7), doubles::control(64, 0)}));
}

TEST_F(InputTest, AnotherOutputOrInputOrClosingEndsTheInputsNotesWhereTheyPlayed) {
    choose_row(inputs(), 1);
    play(1, {{0x90, 60, 90}, {0xB0, 64, 100}}, 0, 3);
    choose_row(outputs_combo(), 1);  // Synth B
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 90), doubles::control(64, 100),
                                             off(60, 64), doubles::control(64, 0)}));
    EXPECT_EQ(pm().open_streams, 2);  // the input stays open, on the new output
    QCoreApplication::processEvents();
    EXPECT_EQ(lit(), std::vector<int>{});
    play(1, {{0x80, 60, 0}, {0x90, 62, 90}}, 2, 2);  // the released key sends nothing
    EXPECT_EQ(sent_to(2), (std::vector<Sent>{program(0), on(62, 90)}));

    choose_row(inputs(), 2);  // Pads: the Keyboard's D ends first
    EXPECT_EQ(sent_to(2).back(), off(62, 64));
    play(3, {{0x90, 72, 50}}, 2, 4);
    EXPECT_EQ(name(), "C5");
    EXPECT_TRUE(window.close());
    const std::vector<std::string> calls = fake_portmidi::calls();
    EXPECT_EQ(sent_to(2).back(), off(72, 64));
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"Pm_Close 3", "Pm_WriteShort 2", "Pm_Close 2"}));
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(InputTest, AnInputThatGoesAwayIsToldOnceAndNoNoteIsLeftSounding) {
    choose_row(inputs(), 1);
    play(1, {{0x90, 60, 90}, {0x90, 67, 90}}, 0, 3);
    fake_portmidi::vanish(1, "ALSA: no such device");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.shown.empty(); })) << "no box was ever shown";
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "MIDIエラー");
    EXPECT_EQ(dialogs.shown[0].text,
              "MIDI入力「Keyboard」から読めなくなりました。\n理由: ALSA: no such device\n\n"
              "入力は「なし」に戻しました。");
    EXPECT_EQ(inputs()->currentText(), "なし");
    EXPECT_EQ(window.input_chooser->in_use(), std::nullopt);
    const std::vector<Sent> sent = sent_to(0);
    EXPECT_EQ(std::vector<Sent>(sent.end() - 2, sent.end()),
              (std::vector<Sent>{off(60, 64), off(67, 64)}));
    EXPECT_EQ(pm().open_streams, 1);
    EXPECT_EQ(lit(), std::vector<int>{});
}

// Polls, ten seconds at most, for what another thread does while this one is busy in a call.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(InputTest, AFailureToldOfAnInputSinceReplacedClosesNothingAndShowsNothing) {
    choose_row(inputs(), 1);  // Keyboard
    std::atomic<bool> told{false};
    for (ui::Mailbox* mailbox : window.findChildren<ui::Mailbox*>()) {
        QObject::connect(
            mailbox, &ui::Mailbox::posted, mailbox, [&told] { told = true; }, Qt::DirectConnection);
    }
    fake_portmidi::vanish(1, "ALSA: no such device");
    ASSERT_TRUE(eventually([&] { return told.load(); })) << "the reader never told of it";
    // Pads chosen before the window has heard of the Keyboard's failure.
    inputs()->setCurrentIndex(2);
    emit inputs()->activated(2);
    QCoreApplication::processEvents();  // the report arrives: the Keyboard is no longer in use
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(inputs()->currentText(), "Pads");
    play(3, {{0x90, 72, 50}}, 0, sent_to(0).size() + 1);
    EXPECT_EQ(sent_to(0).back(), on(72, 50));
}

// Whether every note on and the pedal sent to device `id` were ended there before it closed.
std::optional<std::string> left_sounding(const std::vector<Sent>& sent) {
    std::array<int, 128> notes{};
    bool pedal = false;
    for (const Sent& s : sent) {
        if (s.kind == doubles::Kind::on) {
            ++notes[static_cast<std::size_t>(s.data1)];
        } else if (s.kind == doubles::Kind::off) {
            if (--notes[static_cast<std::size_t>(s.data1)] < 0) {
                return "a note off for " + std::to_string(s.data1) + " that was never struck here";
            }
        } else if (s.kind == doubles::Kind::control && s.data1 == 64) {
            pedal = s.data2 >= 64;
        }
    }
    for (std::size_t note = 0; note < notes.size(); ++note) {
        if (notes[note] > 0) {
            return "note " + std::to_string(note) + " left sounding";
        }
    }
    return pedal ? std::optional<std::string>("the pedal left down") : std::nullopt;
}

TEST_F(InputTest, ANoteStruckWhileTheOutputSwitchesEndsOnTheOutputThatPlayedIt) {
    choose_row(inputs(), 1);  // Keyboard
    // While Synth B opens, the keyboard strikes D with the pedal down: the switch is under way.
    while_opening = [&](int id) {
        if (id == 2) {
            fake_portmidi::deliver(1, {{0x90, 62, 90}, {0xB0, 64, 127}});
            ASSERT_TRUE(eventually([&] { return sent_to(0).size() == 3; }))
                << "the keyboard's note never reached Synth A";
        }
    };
    choose_row(outputs_combo(), 1);  // Synth B
    while_opening = nullptr;
    play(1, {{0x80, 62, 0}, {0xB0, 64, 0}}, 2, 2);  // D comes up, and the pedal
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(62, 90), doubles::control(64, 127),
                                             off(62, 64), doubles::control(64, 0)}));
    EXPECT_EQ(left_sounding(sent_to(0)), std::nullopt);
    EXPECT_EQ(left_sounding(sent_to(2)), std::nullopt) << ::testing::PrintToString(sent_to(2));
    EXPECT_EQ(sent_to(2), (std::vector<Sent>{program(0), doubles::control(64, 0)}));
}

TEST_F(InputTest, ClosingTheInputResetsTheControllersItMovedAndTheInstrument) {
    window.piano_tab->inst_combo->setCurrentText("フルート");
    choose_row(inputs(), 1);
    // The volume fader down to nothing and the modulation wheel bent.
    play(1, {{0xB0, 7, 0}, {0xB0, 1, 100}}, 0, 4);
    choose_row(inputs(), 0);  // なし
    const std::vector<Sent> sent = sent_to(0);
    EXPECT_EQ(std::vector<Sent>(sent.end() - 6, sent.end()),
              (std::vector<Sent>{doubles::control(121, 0), doubles::control(7, 100),
                                 doubles::control(10, 64), doubles::control(0, 0),
                                 doubles::control(32, 0), program(73)}));
}

TEST_F(InputTest, MessagesLostToAFullBufferEndTheInputsNotesAndLiftThePedal) {
    choose_row(inputs(), 1);
    play(1, {{0xB0, 64, 127}, {0x90, 60, 90}, {0x90, 64, 90}}, 0, 4);
    fake_portmidi::overflow(1);  // E's note off was among what was lost
    fake_portmidi::deliver(1, {{0x80, 60, 0}, {0x90, 67, 70}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent_to(0).size() >= 8; }))
        << "the input's messages never all reached the output";
    QCoreApplication::processEvents();
    EXPECT_EQ(sent_to(0),
              (std::vector<Sent>{program(0), doubles::control(64, 127), on(60, 90), on(64, 90),
                                 off(60, 64), off(64, 64), doubles::control(64, 0), on(67, 70)}));
    EXPECT_EQ(lit(), std::vector<int>{67});
}

TEST_F(InputTest, DestroyingTheWindowClosesTheInputThenEndsItsNotesThenClosesTheOutput) {
    window.close();
    auto app = std::make_unique<ui::MainApp>(player, outputs, dialogs, random, clock);
    static_cast<void>(player.replace(portmidi->open_output(0, 0)));
    app->output_chooser->set_in_use(0);
    app->input_chooser->choose(0);
    play(1, {{0x90, 60, 90}}, 0, sent_to(0).size() + 1);
    pm().calls.clear();
    app.reset();  // never closed: the program's end, or a test's
    EXPECT_EQ(pm().calls,
              (std::vector<std::string>{"Pm_Close 1", "Pm_WriteShort 0", "Pm_Close 0"}));
    EXPECT_EQ(sent_to(0).back(), off(60, 64));
    EXPECT_EQ(pm().open_streams, 0);
}

}  // namespace
