// Time on the chord tab: a chord's length from the keys and the menu, each one step to undo; the
// line drawn in proportion with its bar lines; a count-in and a metronome through the output the
// program uses; and the pattern heard and saved.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

#include "formats/midi_file.h"
#include "support/writing.h"

namespace {

using doubles::Kind;
using doubles::Sent;

class TimingTest : public support::WritingTest {
protected:
    void SetUp() override {
        WritingTest::SetUp();
        click(tab.generate_button);  // C G Am F
        ASSERT_EQ(line(), "C → G → Am → F");
    }
    [[nodiscard]] std::vector<int> lengths() const {
        std::vector<int> half_beats;
        for (const theory::SheetChord& chord : tab.editor->sheet().chords) {
            half_beats.push_back(chord.half_beats);
        }
        return half_beats;
    }
    [[nodiscard]] QString description_of(int chord) const {
        QAccessibleInterface* line = QAccessible::queryAccessibleInterface(tab.result_var);
        QAccessibleInterface* item = line->child(chord);
        return item != nullptr
                   ? item->text(QAccessible::Name) + " " + item->text(QAccessible::Description)
                   : QString();
    }
    // Chooses 「長さ」's entry `text` in the menu of chord `index`.
    void choose_length(int index, const QString& text) {
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                if (action->text() == ui::LENGTH_MENU_TEXT) {
                    for (QAction* length : action->menu()->actions()) {
                        if (length->text() == text) {
                            length->trigger();
                        }
                    }
                }
            }
            menu->close();
        });
        const QPoint at = tab.result_var->chord_rect(index).center().toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tab.result_var->mapToGlobal(at));
        QApplication::sendEvent(tab.result_var, &event);
    }
    // Whether anything but the background is drawn at `x` (or the column after it), halfway down
    // the line or at `y`.
    [[nodiscard]] bool drawn_at(qreal x, std::optional<qreal> y = std::nullopt) const {
        const QImage image = tab.result_var->grab().toImage();
        const QColor background = image.pixelColor(0, 0);
        const int row = static_cast<int>(y.value_or(tab.result_var->chord_rect(0).center().y()));
        return image.pixelColor(static_cast<int>(x), row) != background ||
               image.pixelColor(static_cast<int>(x) + 1, row) != background;
    }
};

TEST_F(TimingTest, ShiftAndTheArrowsAndTheMenuSetAChordsLengthEachAStepToUndo) {
    tab.result_var->set_selected(0);
    const int steps = tab.editor->undo_stack->count();
    key(tab.result_var, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(lengths(), (std::vector<int>{4, 2, 2, 2}));
    EXPECT_EQ(tab.result_var->selected(), 0);  // still chosen, to go on
    key(tab.result_var, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(lengths(), (std::vector<int>{6, 2, 2, 2}));
    for (int i = 0; i < 4; ++i) {
        key(tab.result_var, Qt::Key_Left, Qt::ShiftModifier);  // 2, 1, ½, and no shorter
    }
    EXPECT_EQ(lengths(), (std::vector<int>{1, 2, 2, 2}));
    EXPECT_EQ(tab.editor->undo_stack->count(), steps + 5);
    EXPECT_EQ(description_of(0), "C ½拍");

    choose_length(1, QStringLiteral("4拍"));
    EXPECT_EQ(lengths(), (std::vector<int>{1, 8, 2, 2}));
    EXPECT_EQ(description_of(1), "G 4拍");
    EXPECT_EQ(tab.editor->undo_stack->count(), steps + 6);
    // The line's name stays the plain progression; each chord is as wide as its length.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab.result_var)->text(QAccessible::Name),
              "C → G → Am → F");
    EXPECT_NEAR(tab.result_var->chord_rect(1).width(), 4 * tab.result_var->chord_rect(2).width(),
                0.01);
    EXPECT_NEAR(tab.result_var->chord_rect(0).width(), tab.result_var->chord_rect(2).width() / 2,
                0.01);

    tab.editor->undo_action->trigger();
    EXPECT_EQ(lengths(), (std::vector<int>{1, 2, 2, 2}));
    tab.editor->undo_action->trigger();
    EXPECT_EQ(lengths(), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(description_of(0), "C 1拍");

    // A chord written over another keeps its length; Shift with the arrows on the empty place
    // changes nothing.
    choose_length(2, QStringLiteral("3拍"));
    tab.result_var->set_selected(2);
    choose(3);  // F over Am
    EXPECT_EQ(line(), "C → G → F → F");
    EXPECT_EQ(lengths(), (std::vector<int>{2, 2, 6, 2}));
    tab.result_var->set_selected(4);
    key(tab.result_var, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(lengths(), (std::vector<int>{2, 2, 6, 2}));
}

TEST_F(TimingTest, BarLinesFollowTheMeterAndCrossAChordThatGoesOnPastOne) {
    // 4/4: four one-beat chords make one bar, its line after F alone.
    const qreal after_am = tab.result_var->chord_rect(2).right();
    const qreal after_f = tab.result_var->chord_rect(3).right();
    EXPECT_FALSE(drawn_at(after_am));
    EXPECT_TRUE(drawn_at(after_f));
    EXPECT_EQ(items(tab.meter_var), (QStringList{"4/4", "3/4", "2/4", "6/8"}));
    tab.meter_var->setCurrentText("3/4");
    EXPECT_TRUE(drawn_at(after_am));
    EXPECT_FALSE(drawn_at(after_f));
    // In 2/4, a G of three beats crosses the second bar line a third of the way in.
    tab.meter_var->setCurrentText("2/4");
    choose_length(1, QStringLiteral("3拍"));
    const QRectF g = tab.result_var->chord_rect(1);
    const qreal bar = g.left() + g.width() / 3;
    EXPECT_FALSE(drawn_at(bar));  // across the chord: above and below its name, not through it
    EXPECT_TRUE(drawn_at(bar, g.top() + g.height() / 10));
    EXPECT_FALSE(drawn_at(g.left() + g.width() / 6, g.top() + g.height() / 10));
    EXPECT_TRUE(drawn_at(g.right()));
}

TEST_F(TimingTest, TheCountInAndMetronomeClickOnTheDrumChannelAndTheHighlightWaitsForTheChord) {
    ASSERT_EQ(items(tab.pattern_var),
              (QStringList{"ブロック", "アルペジオ", "ベースと和音", "ストローク"}));
    tab.count_in_var->setChecked(true);
    tab.metronome_var->setChecked(true);
    tab.pattern_var->setCurrentText("ベースと和音");
    const auto start = clock.now();
    const std::size_t waits = clock.deadlines().size();
    click(tab.play_button);
    ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
    // One wait of playback's at a time, until `ms` after the start.
    const auto run_until = [&](long long ms) {
        for (;;) {
            const auto deadline = clock.deadlines().back();
            if (deadline - start > std::chrono::milliseconds(ms)) {
                break;
            }
            const std::size_t before = clock.deadlines().size();
            clock.advance(
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock.now()));
            ASSERT_TRUE(clock.wait_for_sleepers(before + 1));
        }
        QCoreApplication::sendPostedEvents();
    };
    run_until(3500);
    EXPECT_EQ(tab.result_var->sounding(), std::nullopt);  // counting in: no chord yet
    EXPECT_TRUE(tab.chord_keyboard->lit_notes().empty());
    run_until(4000);
    EXPECT_EQ(tab.result_var->sounding(), 0);
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), (std::vector<int>{60, 64, 67}));  // the whole chord
    std::vector<Sent> clicks;
    std::vector<Sent> chord;
    for (const Sent& s : out.sent) {
        if (s.kind == Kind::on) {
            (s.channel == 9 ? clicks : chord).push_back(s);
        }
    }
    EXPECT_EQ(clicks,
              (std::vector<Sent>{
                  doubles::on_channel(9, 76, 100, 0), doubles::on_channel(9, 77, 70, 1000),
                  doubles::on_channel(9, 77, 70, 2000), doubles::on_channel(9, 77, 70, 3000),
                  doubles::on_channel(9, 76, 100, 4000)}));
    EXPECT_EQ(chord, (std::vector<Sent>{doubles::on(60, 100, 4000)}));  // the bass alone first
    // Stopped with C's bass and a click sounding: every note ends, the click's too.
    click(tab.play_button);
    std::vector<Sent> still_on;
    for (const Sent& s : out.sent) {
        const auto same = [&](const Sent& o) {
            return o.kind == Kind::on && o.channel == s.channel && o.data1 == s.data1;
        };
        if (s.kind == Kind::on) {
            still_on.push_back(s);
        } else if (s.kind == Kind::off) {
            std::erase_if(still_on, same);
        }
    }
    EXPECT_TRUE(still_on.empty()) << testing::PrintToString(still_on);
    EXPECT_EQ(out.sent.back(), doubles::off_channel(9, 76, 100, 4000))
        << testing::PrintToString(out.sent.back());
}

TEST_F(TimingTest, TheSavedFileHoldsTheLengthsAndThePatternWithoutClicks) {
    tab.pattern_var->setCurrentText("アルペジオ");
    tab.metronome_var->setChecked(true);
    tab.result_var->set_selected(0);
    key(tab.result_var, Qt::Key_Right, Qt::ShiftModifier);
    QTemporaryDir dir;
    dialogs.save_answers = {dir.filePath("timed.mid")};
    click(tab.save_button);
    QFile saved(dir.filePath("timed.mid"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    const formats::Bytes expected = formats::build_midi_file(
        tab.editor->sheet().chords, 0, 60, theory::Voicing::as_spelled, theory::Pattern::arpeggio);
    EXPECT_EQ(formats::Bytes(bytes.begin(), bytes.end()), expected);
}

}  // namespace
