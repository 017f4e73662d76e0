// The main window: its title, size and tabs, the chord tab's rows at 600 by 500, failed writes
// told in order, and closing with notes held or playing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/chord_tab.h"
#include "support/main_window.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::MainAppTest;
using support::send_key;

// The window on PortMidi's double, which offers the devices a test gives it, with the built-in
// synthesizer recording what it is sent. Playback waits on a gated clock.
TEST_F(MainAppTest, OpensOnThePianoTabWithItsTitleAndSize) {
    EXPECT_EQ(window.windowTitle(), "音楽アプリ 統合版");
    EXPECT_EQ(window.size(), QSize(600, 500));
    ASSERT_EQ(window.notebook->count(), 3);
    EXPECT_EQ(window.notebook->tabText(0), "リアルピアノ");
    EXPECT_EQ(window.notebook->tabText(1), "コード進行ジェネレーター");
    EXPECT_EQ(window.notebook->tabText(2), "コード練習");
    EXPECT_EQ(window.notebook->currentWidget(), window.piano_tab);
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0)}));
}

TEST_F(MainAppTest, TheChordTabKeepsItsRowsAndFitsWhatWasAddedAt600By500) {
    window.notebook->setCurrentIndex(1);
    ui::ChordProgressionTab* tab = window.chord_tab;
    const auto in_tab = [&](QWidget* widget) {
        return QRect(widget->mapTo(tab, QPoint(0, 0)), widget->size());
    };
    // Short, and as long as a line can be: 32 chords, which wrap.
    for (int chords : {4, 32}) {
        tab->generate_progression();
        while (tab->result_var->chord_count() < chords) {
            tab->result_var->set_selected(tab->result_var->chord_count());
            tab->palette->choose(tab->result_var->chord_count() % 7);
        }
        QApplication::processEvents();
        ASSERT_EQ(tab->result_var->chord_count(), chords);
        EXPECT_EQ(window.size(), QSize(600, 500));
        // The specified rows, top to bottom, and what joined them: the numerals under the line,
        // the loop beside the play button, then the palette, the key's row, the keyboard.
        const std::vector<QWidget*> column{tab->key_var,      tab->style_var,       tab->mode_var,
                                           tab->bpm_var,      tab->generate_button, tab->result_var,
                                           tab->numerals_var, tab->play_button,     tab->palette,
                                           tab->up_button,    tab->chord_keyboard};
        for (std::size_t i = 1; i < column.size(); ++i) {
            EXPECT_LE(in_tab(column[i - 1]).bottom(), in_tab(column[i]).top())
                << chords << " chords: " << column[i]->metaObject()->className() << " " << i;
        }
        EXPECT_TRUE(in_tab(tab->loop_var)
                        .intersects(QRect(0, in_tab(tab->play_button).top(), tab->width(),
                                          tab->play_button->height())));
        EXPECT_LT(in_tab(tab->play_button).right(), in_tab(tab->loop_var).left());
        EXPECT_LT(in_tab(tab->loop_var).right(), in_tab(tab->save_button).left());
        // 「WAV保存」 beside 「MIDI保存」 in their row, the two sharing its cell alike.
        EXPECT_EQ(in_tab(tab->wav_button).top(), in_tab(tab->save_button).top());
        EXPECT_LE(in_tab(tab->numerals_var).bottom(), in_tab(tab->wav_button).top());
        EXPECT_LE(in_tab(tab->wav_button).bottom(), in_tab(tab->palette).top());
        EXPECT_LT(in_tab(tab->save_button).right(), in_tab(tab->wav_button).left());
        EXPECT_LE(std::abs(tab->wav_button->width() - tab->save_button->width()), 1);
        EXPECT_GE(tab->wav_button->width(), tab->wav_button->sizeHint().width());
        // Nothing clipped: inside the tab, and no smaller than it needs; the line as tall as its
        // wrapped lines.
        std::vector<QWidget*> shown{
            tab->numerals_var, tab->loop_var,   tab->chord_keyboard, tab->play_button,
            tab->save_button,  tab->wav_button, tab->result_var,     tab->down_button,
            tab->up_button,    tab->key_label,  tab->voicing_var,    tab->palette->sevenths_var};
        shown.insert(shown.end(), tab->palette->buttons.begin(), tab->palette->buttons.end());
        for (QWidget* widget : shown) {
            EXPECT_TRUE(tab->rect().contains(in_tab(widget)))
                << chords << " chords: " << widget->metaObject()->className() << " "
                << widget->accessibleName().toStdString();
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height())
                << chords << " chords: " << widget->metaObject()->className();
        }
        EXPECT_GE(tab->result_var->height(),
                  tab->result_var->heightForWidth(tab->result_var->width()));
        EXPECT_GE(tab->numerals_var->height(),
                  tab->numerals_var->heightForWidth(tab->numerals_var->width()));
        for (QPushButton* button : tab->palette->buttons) {
            const QFontMetrics metrics(button->font());
            EXPECT_GE(button->width(),
                      metrics.horizontalAdvance(button->text().split('\n').first()))
                << button->text().toStdString();
        }
        EXPECT_GE(tab->loop_var->width(), tab->loop_var->sizeHint().width());
        EXPECT_GE(tab->chord_keyboard->height(), 40);
        const QRectF last = tab->result_var->chord_rect(chords - 1);
        EXPECT_TRUE(QRectF(tab->result_var->rect()).contains(last)) << chords;
        // A short line fits the window; a long one and the tools under it scroll, the window
        // keeping its size.
        auto* page = qobject_cast<QScrollArea*>(window.notebook->currentWidget());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->verticalScrollBar()->isVisible(), chords == 32) << chords;
        EXPECT_LE(tab->width(), page->viewport()->width());
    }
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(tab->chord_keyboard)
                     ->text(QAccessible::Name)
                     .isEmpty());
    // And it grows with the window.
    const int keyboard_height = tab->chord_keyboard->height();
    window.resize(900, 800);
    QApplication::processEvents();
    EXPECT_GT(tab->chord_keyboard->height(), keyboard_height);
    EXPECT_GT(tab->chord_keyboard->width(), 600);
}

TEST_F(MainAppTest, EveryFailedWriteIsToldWithItsOwnReasonInTheOrderTheyCame) {
    // Two before the event loop has run: two boxes, neither without its reason.
    window.report_output_failure("Host error: first");
    window.report_output_failure("Bad pointer: second");
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "MIDI出力に送れませんでした。\n理由: Host error: first");
    EXPECT_EQ(dialogs.shown[1].text, "MIDI出力に送れませんでした。\n理由: Bad pointer: second");
}

TEST_F(MainAppTest, ClosingEndsHeldNotesThenClosesTheOutput) {
    auto* keys = window.piano_tab->canvas;
    QTest::mousePress(keys, Qt::LeftButton, {}, {5, keys->height() - 5});
    EXPECT_TRUE(window.close());
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 127), off(60, 127)}));
    EXPECT_EQ(std::vector<std::string>(pm().calls.end() - 2, pm().calls.end()),
              (std::vector<std::string>{"Pm_WriteShort 0", "Pm_Close 0"}));
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(MainAppTest, ClosingDuringPlaybackStopsItAndEndsTheKeysBeforeTheOutputCloses) {
    play_a_progression();
    window.notebook->setCurrentIndex(0);
    send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_D);
    EXPECT_TRUE(window.close());
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), program(0), on(60, 100), on(64, 100),
                                             on(67, 100), on(64, 127), off(60, 100), off(64, 100),
                                             off(67, 100), off(64, 127)}));
    EXPECT_EQ(pm().calls.back(), "Pm_Close 0");
    EXPECT_FALSE(window.chord_tab->playing());
}

TEST_F(MainAppTest, TheLetterRowPlaysOnOpeningAndAfterComingBackToThePianoTab) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window never became active";
    // Keys go wherever the focus is, as typing does.
    ASSERT_EQ(QApplication::focusWidget(), window.piano_tab->canvas);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    window.notebook->setCurrentIndex(1);
    window.notebook->setCurrentIndex(0);
    ASSERT_EQ(QApplication::focusWidget(), window.piano_tab->canvas);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_J);
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 127), off(60, 127), on(71, 127),
                                             off(71, 127)}));
}

TEST_F(MainAppTest, APaletteClickLeavesTheFocusOnTheLineWhereTheTabsShortcutsWork) {
    window.notebook->setCurrentIndex(1);
    ui::ChordProgressionTab* tab = window.chord_tab;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tab->generate_progression();  // C G Am F
    QTest::mouseClick(tab->result_var, Qt::LeftButton, {},
                      tab->result_var->chord_rect(1).center().toPoint());
    ASSERT_TRUE(tab->result_var->hasFocus());
    QTest::mouseClick(tab->palette->buttons[1], Qt::LeftButton);  // Dm over G
    tab->stop_playback();
    EXPECT_EQ(tab->result_var->text(), "C → Dm → Am → F");
    EXPECT_TRUE(tab->result_var->hasFocus());
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(tab->result_var->text(), "C → G → Am → F");
}

TEST_F(MainAppTest, SwitchingToTheProgressionTabEndsHeldNotes) {
    send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_A);
    window.notebook->setCurrentIndex(1);
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 127), off(60, 127)}));
}

}  // namespace
