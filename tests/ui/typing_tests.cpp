// Chords typed, pasted, copied and cut on the chord tab, and a chord's type and inversion changed
// from the line's menu: each a step to undo, each chord written heard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

#include "support/writing.h"
#include "theory/chord_text.h"

namespace {

using support::WritingTest;

class TypingTest : public WritingTest {
protected:
    void SetUp() override {
        WritingTest::SetUp();
        for (int degree : {0, 4}) {  // C G
            choose(degree);
        }
        tab.result_var->setFocus(Qt::OtherFocusReason);
    }
    ui::ChordEntry* entry() const { return tab.editor->entry; }
    // Puts `text` in the open field, as typed or pasted there, and presses Enter; waits for the
    // chord to sound when it should.
    void enter(const QString& text, bool sounds = true) {
        entry()->selectAll();
        entry()->insert(text);
        const std::size_t waits = clock.deadlines().size();
        QTest::keyClick(entry(), Qt::Key_Return);
        if (sounds) {
            ASSERT_TRUE(clock.wait_for_sleepers(waits + 1)) << "the chord typed never sounded";
        }
        QCoreApplication::sendPostedEvents();
    }
    QString numerals() const { return tab.numerals_var->text(); }
    QString spoken_numerals() const { return tab.numerals_var->accessibleName(); }
    // Opens the line's menu on chord `index` and triggers the entry `path` leads to ("転回",
    // "第1転回形 (C/E)"); what the menu offered at the end of the path.
    QStringList from_menu(int index, const QStringList& path) {
        QStringList offered;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (const QString& step : path) {
                QAction* found = nullptr;
                offered.clear();
                for (QAction* action : menu->actions()) {
                    offered << action->text();
                    if (action->text() == step) {
                        found = action;
                    }
                }
                if (found == nullptr) {
                    ADD_FAILURE() << "not in the menu: " << step.toStdString();
                    break;
                }
                if (found->menu() != nullptr) {
                    menu = found->menu();
                } else {
                    found->trigger();
                }
            }
            QApplication::activePopupWidget()->close();
        });
        const QPoint at = tab.result_var->chord_rect(index).center().toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tab.result_var->mapToGlobal(at));
        QApplication::sendEvent(tab.result_var, &event);
        QCoreApplication::sendPostedEvents();
        return offered;
    }
};

TEST_F(TypingTest, F2OpensTheChosenChordAndEnterWritesItReadByTheNamingVocabulary) {
    key(tab.result_var, Qt::Key_Home);
    key(tab.result_var, Qt::Key_Right);
    key(tab.result_var, Qt::Key_F2);  // on G, holding it
    ASSERT_TRUE(entry()->isVisible());
    EXPECT_EQ(entry()->text(), "G");
    EXPECT_EQ(entry()->place(), 1);
    const std::size_t sent = out.sent.size();
    const int steps = tab.editor->undo_stack->count();
    // Typed over it: the text it held is chosen, so the keys replace it.
    QTest::keyClicks(entry(), "Dm9");
    const std::size_t waits = clock.deadlines().size();
    QTest::keyClick(entry(), Qt::Key_Return);
    ASSERT_TRUE(clock.wait_for_sleepers(waits + 1)) << "the chord typed never sounded";
    QCoreApplication::sendPostedEvents();
    // Typed, Dm9 is a minor ninth: D F A C E, the second degree's ii9.
    EXPECT_EQ(line(), "C → Dm9");
    EXPECT_EQ(numerals(), "I → ii9");
    EXPECT_EQ(chords_played(sent), (std::vector<std::vector<int>>{{62, 65, 69, 72, 76}}));
    EXPECT_EQ(tab.editor->undo_stack->count(), steps + 1);
    EXPECT_FALSE(entry()->isVisible());
    EXPECT_TRUE(tab.result_var->hasFocus());
    EXPECT_EQ(tab.result_var->selected(), 2);  // moved on, as a chord from the palette does
    tab.editor->undo_action->trigger();
    EXPECT_EQ(line(), "C → G");
}

TEST_F(TypingTest, ALetterAtTheEmptyPlaceBeginsASlashChordThere) {
    key(tab.result_var, Qt::Key_End);
    QTest::keyClick(tab.result_var, 'C');
    ASSERT_TRUE(entry()->isVisible());
    EXPECT_EQ(entry()->text(), "C");
    QTest::keyClicks(entry(), "/E");
    const std::size_t waits = clock.deadlines().size();
    const std::size_t sent = out.sent.size();
    QTest::keyClick(entry(), Qt::Key_Return);
    ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(line(), "C → G → C/E");
    // The bass lowest, and the inversion's figure; a screen reader reads plain digits.
    EXPECT_EQ(chords_played(sent), (std::vector<std::vector<int>>{{52, 60, 67}}));
    EXPECT_EQ(numerals(), "I → V → I⁶");
    EXPECT_EQ(spoken_numerals(), "I → V → I6");
}

TEST_F(TypingTest, AnUnknownSymbolChangesNothingAndSaysWhatWasTyped) {
    const QString before = line();
    const int steps = tab.editor->undo_stack->count();
    QTest::mouseDClick(tab.result_var, Qt::LeftButton, {},
                       tab.result_var->chord_rect(0).center().toPoint());
    ASSERT_TRUE(entry()->isVisible());
    EXPECT_EQ(entry()->place(), 0);
    struct Case {
        QString typed;
        QString said;
    };
    const std::vector<Case> cases{
        {"Hm7", "不明なコード: Hm7"},
        {"C/", "不明なコード: C/"},
        {"/", "不明なコード: /"},
        {"Cmaj", "不明なコード: Cmaj"},
        {QString("C") + QChar(0x07) + "7", QString("不明なコード: C") + QChar(0xFFFD) + "7"},
        {QString(40, 'A'), "不明なコード: " + QString(32, 'A') + "…"},
    };
    for (const Case& c : cases) {
        enter(c.typed, /*sounds=*/false);
        EXPECT_EQ(line(), before);
        EXPECT_TRUE(entry()->isVisible()) << c.typed.toStdString();
        EXPECT_FALSE(entry()->styleSheet().isEmpty());  // marked
        EXPECT_EQ(tab.message_var->text(), c.said);
        EXPECT_FALSE(tab.message_var->isHidden());
        EXPECT_EQ(entry()->accessibleDescription(), c.said);
    }
    EXPECT_EQ(tab.editor->undo_stack->count(), steps);
    // Escape leaves it, the message going with it.
    QTest::keyClick(entry(), Qt::Key_Escape);
    EXPECT_FALSE(entry()->isVisible());
    EXPECT_TRUE(tab.message_var->isHidden());
    EXPECT_EQ(line(), before);
}

TEST_F(TypingTest, AFieldOpenOverAChordThatChangesCloses) {
    key(tab.result_var, Qt::Key_Home);
    key(tab.result_var, Qt::Key_F2);
    ASSERT_TRUE(entry()->isVisible());
    choose(5);  // Am from the palette, over the C the field was open on
    EXPECT_EQ(line(), "Am → G");
    EXPECT_FALSE(entry()->isVisible());
    EXPECT_TRUE(tab.result_var->hasFocus());  // where the tab's keys still work
    // Enter on nothing typed closes the field and says nothing.
    key(tab.result_var, Qt::Key_End);
    key(tab.result_var, Qt::Key_F2);
    ASSERT_TRUE(entry()->isVisible());
    EXPECT_EQ(entry()->text(), "");
    QTest::keyClick(entry(), Qt::Key_Return);
    EXPECT_FALSE(entry()->isVisible());
    EXPECT_TRUE(tab.message_var->isHidden());
    EXPECT_EQ(line(), "Am → G");
}

TEST_F(TypingTest, AGeneratedChordIsOfferedAsItSounds) {
    // The generator's Dm9 is a dominant ninth: typed over unchanged, or inverted, it is D9.
    tab.editor->generate({"C", theory::generated_chords(theory::ChordList{"Dm9", "G13"})});
    key(tab.result_var, Qt::Key_Home);
    key(tab.result_var, Qt::Key_F2);
    EXPECT_EQ(entry()->text(), "D9");
    QTest::keyClick(entry(), Qt::Key_Escape);
    // G13 sounds its triad: root position as it stands, inversions as the G it sounds.
    EXPECT_EQ(from_menu(1, {"転回", "基本形 (G13)"}),
              (QStringList{"基本形 (G13)", "第1転回形 (G/B)", "第2転回形 (G/D)"}));
}

TEST_F(TypingTest, AChordTypedAtTheEndOfAFullLineIsRefusedAndKept) {
    QGuiApplication::clipboard()->setText(QString("C ").repeated(30));
    shortcut(tab.result_var, QKeySequence::Paste);
    ASSERT_EQ(tab.result_var->chord_count(), 32);
    key(tab.result_var, Qt::Key_End);
    QTest::keyClick(tab.result_var, 'F');
    enter("F", /*sounds=*/false);
    EXPECT_TRUE(entry()->isVisible());
    EXPECT_EQ(entry()->text(), "F");
    EXPECT_EQ(tab.message_var->text(), "コードは32個までです。");
    EXPECT_EQ(tab.result_var->chord_count(), 32);
}

TEST_F(TypingTest, CopyPasteAndCutGoThroughTheClipboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    shortcut(tab.result_var, QKeySequence::Copy);
    EXPECT_EQ(clipboard->text(), "C G");
    // Every separator; pasted at the end as one step, and read as typed (Dm9 a minor ninth).
    clipboard->setText("Am | F -> G7/B, C\nEm\u2192Dm9");
    key(tab.result_var, Qt::Key_End);
    const int steps = tab.editor->undo_stack->count();
    shortcut(tab.result_var, QKeySequence::Paste);
    EXPECT_EQ(line(), "C → G → Am → F → G7/B → C → Em → Dm9");
    EXPECT_EQ(numerals(), "I → V → vi → IV → V⁶₅ → I → iii → ii9");
    EXPECT_EQ(tab.editor->undo_stack->count(), steps + 1);
    EXPECT_EQ(tab.result_var->selected(), 8);
    // Pasted at a chosen chord, before it.
    clipboard->setText("D7");
    key(tab.result_var, Qt::Key_Home);
    shortcut(tab.result_var, QKeySequence::Paste);
    EXPECT_EQ(line().section(" → ", 0, 1), "D7 → C");
    // Cut: the chosen chord onto the clipboard and off the line.
    key(tab.result_var, Qt::Key_Home);
    shortcut(tab.result_var, QKeySequence::Cut);
    EXPECT_EQ(clipboard->text(), "D7");
    EXPECT_EQ(line(), "C → G → Am → F → G7/B → C → Em → Dm9");
    // Copied out and pasted back, the text reads as typed.
    shortcut(tab.result_var, QKeySequence::Copy);
    EXPECT_EQ(clipboard->text(), "C G Am F G7/B C Em Dm9");
    // The menu at the empty place pastes there, whatever chord is chosen.
    clipboard->setText("Am");
    key(tab.result_var, Qt::Key_Home);
    from_menu(tab.result_var->chord_count(), {"貼り付け"});
    EXPECT_EQ(line(), "C → G → Am → F → G7/B → C → Em → Dm9 → Am");
}

TEST_F(TypingTest, APasteWithAnUnknownSymbolOrTooManyChordsInsertsNothing) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString before = line();
    struct Case {
        QString text;
        QString said;
    };
    const std::vector<Case> cases{
        {"Am F Hm G", "不明なコード: Hm"},
        {"Am,,X7|Y", "不明なコード: X7"},
        {QString("Am ") + QChar(0xFFFE), QString("不明なコード: ") + QChar(0xFFFD)},
        {QString("C ").repeated(31), "コードは32個までです。"},          // 2 + 31
        {QString("C ").repeated(512 * 1024), "コードは32個までです。"},  // a megabyte
    };
    for (const Case& c : cases) {
        clipboard->setText(c.text);
        const int steps = tab.editor->undo_stack->count();
        shortcut(tab.result_var, QKeySequence::Paste);
        EXPECT_EQ(line(), before);
        EXPECT_EQ(tab.editor->undo_stack->count(), steps);
        EXPECT_EQ(tab.message_var->text(), c.said);
        EXPECT_FALSE(tab.message_var->isHidden());
    }
    // Thirty chords fit, and the message goes.
    clipboard->setText(QString("C ").repeated(30));
    shortcut(tab.result_var, QKeySequence::Paste);
    EXPECT_EQ(tab.result_var->chord_count(), 32);
    EXPECT_TRUE(tab.message_var->isHidden());
}

TEST_F(TypingTest, TheMenuChangesAChordsTypeAndInversionAsOneStepAndSoundsIt) {
    const int steps = tab.editor->undo_stack->count();
    const std::size_t sent = out.sent.size();
    const std::size_t waits = clock.deadlines().size();
    const QStringList inversions = from_menu(0, {"転回", "第1転回形 (C/E)"});
    EXPECT_EQ(inversions, (QStringList{"基本形 (C)", "第1転回形 (C/E)", "第2転回形 (C/G)"}));
    ASSERT_TRUE(clock.wait_for_sleepers(waits + 1)) << "the chord changed never sounded";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(line(), "C/E → G");
    EXPECT_EQ(numerals(), "I⁶ → V");
    EXPECT_EQ(chords_played(sent), (std::vector<std::vector<int>>{{52, 60, 67}}));
    EXPECT_EQ(tab.result_var->selected(), 0);  // it stays chosen

    // G becomes G7, then its third inversion: G7/F, V⁴₂.
    tab.stop_playback();
    const QStringList qualities = from_menu(1, {"種類", "G7"});
    EXPECT_EQ(qualities.size(), 17);
    EXPECT_EQ(qualities.mid(0, 5), (QStringList{"G", "Gm", "G7", "Gmaj7", "Gm7"}));
    tab.stop_playback();
    from_menu(1, {"転回", "第3転回形 (G7/F)"});
    EXPECT_EQ(line(), "C/E → G7/F");
    EXPECT_EQ(numerals(), "I⁶ → V⁴₂");
    EXPECT_EQ(spoken_numerals(), "I6 → V42");
    // A new type keeps the inversion where it has one: a triad has no third inversion.
    tab.stop_playback();
    from_menu(1, {"種類", "G"});
    EXPECT_EQ(line(), "C/E → G");
    tab.stop_playback();
    from_menu(0, {"種類", "Cm/Eb"});
    EXPECT_EQ(line(), "Cm/Eb → G");
    EXPECT_EQ(numerals(), "i⁶ → V");
    EXPECT_EQ(tab.editor->undo_stack->count(), steps + 5);
    for (int i = 0; i < 5; ++i) {
        tab.editor->undo_action->trigger();
    }
    EXPECT_EQ(line(), "C → G");
}

}  // namespace
