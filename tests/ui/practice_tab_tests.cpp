// The practice tab in the window: what it says with no progression, a run played on the MIDI
// keyboard and the letter row with its marks and results, the weak spot's loop, the model chord,
// and a run ended cleanly by leaving the tab or changing the input.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <chrono>
#include <vector>

#include "support/chord_tab.h"
#include "support/main_window.h"

namespace {

using namespace std::chrono_literals;
using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::choose_row;
using support::send_key;

class PracticeTabTest : public support::InputTest {
protected:
    ui::PracticeTab* tab() { return window.practice_tab; }
    void generate_and_open_the_tab() {
        window.notebook->setCurrentIndex(1);
        QTest::mouseClick(window.chord_tab->generate_button, Qt::LeftButton);  // C G Am F
        window.notebook->setCurrentIndex(2);
    }
    // Plays on the Keyboard input and waits until the practice has heard it all.
    void keys(const std::vector<fake_portmidi::Bytes>& messages) {
        fake_portmidi::deliver(1, messages);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fake_portmidi::unread(1) == 0; }));
    }
    void chord(std::vector<int> notes, bool on = true) {
        std::vector<fake_portmidi::Bytes> messages;
        for (int note : notes) {
            messages.push_back(
                {static_cast<std::uint8_t>(on ? 0x90 : 0x80), static_cast<std::uint8_t>(note), 90});
        }
        keys(messages);
    }
    QString line() {
        return QAccessible::queryAccessibleInterface(tab()->line_var)->text(QAccessible::Name);
    }
    // Waits for the page to show what the practice thread found.
    [[nodiscard]] bool shows(const QString& text) {
        return QTest::qWaitFor([&] { return line() == text; });
    }
};

TEST_F(PracticeTabTest, WithNoProgressionItSaysWhereToMakeOneAndCannotStart) {
    window.notebook->setCurrentIndex(2);
    EXPECT_TRUE(tab()->message_var->isVisible());
    EXPECT_EQ(tab()->message_var->text(), "コード進行タブでコード進行を作成してください。");
    EXPECT_FALSE(tab()->start_button->isEnabled());
    EXPECT_FALSE(tab()->model_button->isEnabled());
    EXPECT_FALSE(tab()->weak_spot_button->isEnabled());
    EXPECT_EQ(tab()->mode_var->currentText(), "待つ");

    generate_and_open_the_tab();
    EXPECT_FALSE(tab()->message_var->isVisible());
    EXPECT_TRUE(tab()->start_button->isEnabled());
    EXPECT_EQ(line(), "C → G → Am → F");
}

TEST_F(PracticeTabTest, WaitingMarksEachChordAndNamesTheSlowestChange) {
    choose_row(inputs(), 1);  // Keyboard
    generate_and_open_the_tab();
    QTest::mouseClick(tab()->start_button, Qt::LeftButton);
    EXPECT_EQ(tab()->start_button->text(), "停止");
    // The chord to play as dots on the keys, as spelled.
    EXPECT_EQ(tab()->keyboard->target_notes(), (std::vector<int>{60, 64, 67}));

    chord({48, 64, 67, 72});
    ASSERT_TRUE(shows("C○ → G → Am → F"));
    EXPECT_EQ(tab()->held_var->text(), "C");
    EXPECT_EQ(tab()->keyboard->lit_notes(), (std::vector<int>{48, 64, 67, 72}));
    EXPECT_EQ(tab()->keyboard->target_notes(), (std::vector<int>{67, 71, 74}));
    chord({48, 64, 67, 72}, false);
    clock.advance(1s);
    chord({55, 59, 62});
    ASSERT_TRUE(shows("C○ → G○ → Am → F"));
    chord({55, 59, 62}, false);
    // A wrong chord on the way to Am, which comes 2.4 s after G.
    clock.advance(1s);
    chord({53, 57, 60});
    chord({53, 57, 60}, false);
    clock.advance(1400ms);
    chord({57, 60, 64});
    ASSERT_TRUE(shows("C○ → G○ → Am△ → F"));
    chord({57, 60, 64}, false);
    clock.advance(700ms);
    // The letter row plays the octave from middle C: F A C.
    tab()->keyboard->setFocus();
    for (int key : {Qt::Key_F, Qt::Key_H}) {
        send_key(tab()->keyboard, QEvent::KeyPress, key);
    }
    chord({72});
    ASSERT_TRUE(shows("C○ → G○ → Am△ → F○"));
    EXPECT_EQ(tab()->start_button->text(), "開始");
    EXPECT_EQ(tab()->results_var->text(),
              "○ 3 / 4\n切り替えの平均: 1.4 秒\nいちばん遅い切り替え: G → Am: 2.4 秒");
    EXPECT_TRUE(tab()->weak_spot_button->isEnabled());
    for (int key : {Qt::Key_F, Qt::Key_H}) {
        send_key(tab()->keyboard, QEvent::KeyRelease, key);
    }
    chord({72}, false);

    // The weak spot: G and Am, round and round until stopped.
    QTest::mouseClick(tab()->weak_spot_button, Qt::LeftButton);
    EXPECT_EQ(tab()->line_var->marked(), 1);
    chord({55, 59, 62});
    chord({55, 59, 62}, false);
    chord({57, 60, 64});
    chord({57, 60, 64}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab()->line_var->marked() == 1; }))
        << "back to G after Am";
    QTest::mouseClick(tab()->start_button, Qt::LeftButton);
    EXPECT_EQ(tab()->start_button->text(), "開始");
    EXPECT_FALSE(tab()->line_var->marked().has_value());
}

TEST_F(PracticeTabTest, ARunBrokenOffKeepsTheWeakSpotAndAnEditLosesTheMarks) {
    choose_row(inputs(), 1);
    generate_and_open_the_tab();
    QTest::mouseClick(tab()->start_button, Qt::LeftButton);
    for (const auto& [notes, after] :
         std::vector<std::pair<std::vector<int>, std::chrono::milliseconds>>{
             {{60, 64, 67}, 1s}, {{55, 59, 62}, 3s}, {{57, 60, 64}, 500ms}, {{53, 57, 60}, 0ms}}) {
        chord(notes);
        chord(notes, false);
        clock.advance(after);
    }
    ASSERT_TRUE(shows("C○ → G○ → Am○ → F○"));
    EXPECT_TRUE(tab()->weak_spot_button->isEnabled());  // G → Am, 3 s

    // Broken off after one chord: its results show, the weak spot stays.
    QTest::mouseClick(tab()->start_button, Qt::LeftButton);
    chord({60, 64, 67});
    ASSERT_TRUE(shows("C○ → G → Am → F"));
    chord({60, 64, 67}, false);
    QTest::mouseClick(tab()->start_button, Qt::LeftButton);
    EXPECT_EQ(tab()->results_var->text(), "○ 1 / 4");
    EXPECT_TRUE(tab()->weak_spot_button->isEnabled());
    QTest::mouseClick(tab()->weak_spot_button, Qt::LeftButton);
    EXPECT_EQ(tab()->line_var->marked(), 1) << "G, then Am";
    chord({55, 59, 62});
    ASSERT_TRUE(shows("C → G○ → Am → F"));

    // Moved a semitone up on the chord tab: the marks were of the progression before.
    window.notebook->setCurrentIndex(1);
    EXPECT_FALSE(tab()->practising());
    QTest::mouseClick(window.chord_tab->up_button, Qt::LeftButton);
    window.notebook->setCurrentIndex(2);
    EXPECT_EQ(line(), "Db → Ab → Bbm → Gb");
    EXPECT_EQ(tab()->results_var->text(), "");
    EXPECT_FALSE(tab()->weak_spot_button->isEnabled());
}

TEST_F(PracticeTabTest, TheModelPlaysTheChordToPlayAlone) {
    choose_row(inputs(), 1);
    generate_and_open_the_tab();
    QTest::mouseClick(tab()->start_button, Qt::LeftButton);
    chord({60, 64, 67});  // C played: G is next
    ASSERT_TRUE(shows("C○ → G → Am → F"));
    chord({60, 64, 67}, false);
    // The input's thread passes the keys through after reading them: the last one out first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fake_portmidi::written_to(0).back() == fake_portmidi::Bytes{0x80, 67, 90}; }));
    const std::size_t before = sent_to(0).size();
    QTest::mouseClick(tab()->model_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent_to(0).size() >= before + 4; }));
    // On a channel of its own, with the instrument's program: ending, it ends none of the keys
    // held on the first.
    const std::vector<fake_portmidi::Bytes> sent = fake_portmidi::written_to(0);
    EXPECT_EQ(
        std::vector<fake_portmidi::Bytes>(sent.begin() + static_cast<std::ptrdiff_t>(before),
                                          sent.begin() + static_cast<std::ptrdiff_t>(before) + 4),
        (std::vector<fake_portmidi::Bytes>{
            {0xC2, 0, 0}, {0x92, 67, 100}, {0x92, 71, 100}, {0x92, 74, 100}}));
    tab()->stop();
    EXPECT_EQ(fake_portmidi::written_to(0).back(), (fake_portmidi::Bytes{0x82, 74, 100}))
        << "stopping ends the model chord";
}

// The clicks of a tempo run on General MIDI's percussion channel, raw.
std::size_t clicks_sounding() {
    int sounding = 0;
    for (const fake_portmidi::Bytes& b : fake_portmidi::written_to(0)) {
        if (b[0] == 0x99) {
            ++sounding;
        } else if (b[0] == 0x89) {
            --sounding;
        }
    }
    return static_cast<std::size_t>(sounding);
}

TEST_F(PracticeTabTest, LeavingTheTabOrChangingTheInputStopsARunAndItsClicks) {
    choose_row(inputs(), 1);
    generate_and_open_the_tab();
    tab()->mode_var->setCurrentIndex(1);  // テンポ
    for (const bool leave_the_tab : {true, false}) {
        window.notebook->setCurrentIndex(2);
        QTest::mouseClick(tab()->start_button, Qt::LeftButton);
        ASSERT_TRUE(tab()->practising());
        // Into the count-in's first click, which sounds until its wait ends.
        ASSERT_TRUE(clock.advance_to_next_wait(10s));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicks_sounding() == 1; }));
        if (leave_the_tab) {
            window.notebook->setCurrentIndex(0);
        } else {
            choose_row(inputs(), 2);  // Pads
        }
        EXPECT_FALSE(tab()->practising());
        EXPECT_EQ(clicks_sounding(), 0U);
        EXPECT_EQ(tab()->start_button->text(), "開始");
    }
}

TEST_F(PracticeTabTest, TempoNeedsATempoItCanRead) {
    generate_and_open_the_tab();
    window.chord_tab->bpm_var->setText(QStringLiteral("速い"));
    tab()->mode_var->setCurrentIndex(1);
    QTest::mouseClick(tab()->start_button, Qt::LeftButton);
    EXPECT_FALSE(tab()->practising());
    ASSERT_EQ(dialogs.shown.size(), 1U);
    // Waiting needs none.
    tab()->mode_var->setCurrentIndex(0);
    QTest::mouseClick(tab()->start_button, Qt::LeftButton);
    EXPECT_TRUE(tab()->practising());
    EXPECT_EQ(dialogs.shown.size(), 1U);
}

}  // namespace
