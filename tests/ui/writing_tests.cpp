// Writing a progression on the chord tab: the palette of the key's chords, editing at the line's
// chosen place, undo and redo, and transposing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <future>

#include "formats/midi_file.h"
#include "support/writing.h"
#include "theory/chord_text.h"
#include "theory/voicing.h"

namespace {

using support::chords_of;
using support::WritingTest;

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::send_key;

TEST_F(WritingTest, FromNothingThePaletteWritesChordByChordAndEachSoundsAlone) {
    // The key chosen in 「キー」, before any progression: C.
    EXPECT_EQ(chords_of(tab.palette), (QStringList{"C", "Dm", "Em", "F", "G", "Am", "Bdim"}));
    // The index is the degree counted from 0, the same number the palette's buttons and choose()
    // take: 0 is I (C), 4 is V (G), 6 is vii° (Bdim). Upper case is a major chord, lower case a
    // minor one, and ° a diminished one.
    const std::vector<QString> numerals{"I", "ii", "iii", "IV", "V", "vi", "vii°"};
    for (std::size_t i = 0; i < 7; ++i) {
        QPushButton* button = tab.palette->buttons[i];
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
        const QString symbol = QString::fromStdString(tab.palette->chords()[i].symbol);
        EXPECT_EQ(read->text(QAccessible::Name), symbol);
        EXPECT_EQ(read->text(QAccessible::Description), numerals[i]);
        EXPECT_EQ(button->text(), symbol + "\n" + numerals[i]);
    }
    // Degrees count from 0, so 0, 5, 3, 4 are I, vi, IV, V. Each chord goes in at the empty place
    // after the last, and the selection moves on with it: four chords written leave place 4
    // chosen.
    for (int degree : {0, 5, 3, 4}) {  // C, Am, F, G
        choose(degree);
    }
    EXPECT_EQ(line(), "C → Am → F → G");
    EXPECT_EQ(tab.numerals_var->text(), "I → vi → IV → V");
    EXPECT_EQ(tab.result_var->selected(), 4);  // the place after the last chord: written next
    EXPECT_EQ(tab.editor->sheet().key, "C");
    // Each one sounded alone as it was written, the one before it ended first.
    EXPECT_EQ(chords_played(), (std::vector<std::vector<int>>{
                                   {60, 64, 67}, {69, 72, 76}, {65, 69, 72}, {67, 71, 74}}));
    // A chord heard alone is a small playback of its own, which sends the instrument first. Four
    // chords written therefore give four program messages, where one playback of the whole line
    // would give one.
    EXPECT_EQ(std::count(out.sent.begin(), out.sent.end(), program(0)), 4);
    EXPECT_FALSE(tab.playing());
}

TEST_F(WritingTest, AChordWrittenReplacesTheChosenOneAndDeleteAndBackspaceRemove) {
    for (int degree : {0, 4, 5, 3}) {
        choose(degree);
    }
    ASSERT_EQ(line(), "C → G → Am → F");
    // The click chooses place 1, so the next chord written goes over G instead of at the end. The
    // selection then moves to place 2, ready to replace Am.
    QTest::mouseClick(tab.result_var, Qt::LeftButton, {},
                      tab.result_var->chord_rect(1).center().toPoint());  // G
    choose(1);                                                            // Dm
    EXPECT_EQ(line(), "C → Dm → Am → F");
    EXPECT_EQ(tab.result_var->selected(), 2);
    EXPECT_EQ(tab.numerals_var->text(), "I → ii → vi → IV");
    tab.result_var->setFocus();
    // Delete takes the chord at the chosen place and leaves the place number alone: with 2 chosen,
    // Am goes and F slides into place 2. Backspace takes the chord before, at place 1, so the
    // selection has to step back to 1 to stay on F.
    key(tab.result_var, Qt::Key_Delete);  // Am
    EXPECT_EQ(line(), "C → Dm → F");
    EXPECT_EQ(tab.result_var->selected(), 2);
    key(tab.result_var, Qt::Key_Backspace);  // Dm, the chord before
    EXPECT_EQ(line(), "C → F");
    EXPECT_EQ(tab.result_var->selected(), 1);
    // 1 to 7 write the palette's chords with the line focused: at the end, G.
    key(tab.result_var, Qt::Key_End);
    // Read before the key is pressed. The clock keeps each deadline it is given, so one more than
    // this count means the new chord has started and is waiting out its beat; read afterwards, the
    // count might already include it.
    const std::size_t waits = clock.deadlines().size();
    key(tab.result_var, Qt::Key_5);
    ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
    EXPECT_EQ(line(), "C → F → G");
    EXPECT_EQ(tab.numerals_var->text(), "I → IV → V");
    key(tab.result_var, Qt::Key_Home);
    // Home chooses place 0, and each Delete there brings the next chord into it, so three presses
    // empty the three-chord line. The fourth finds an empty line and must leave it alone.
    key(tab.result_var, Qt::Key_Delete);
    key(tab.result_var, Qt::Key_Delete);
    key(tab.result_var, Qt::Key_Delete);
    key(tab.result_var, Qt::Key_Delete);  // nothing left to delete
    EXPECT_EQ(line(), "");
    EXPECT_EQ(tab.numerals_var->text(), "");
}

TEST_F(WritingTest, EachDigitFromOneToSevenWritesItsChordOfThePaletteAndNoOtherKeyDoes) {
    tab.result_var->setFocus();
    for (const int code :
         {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7}) {
        const std::size_t waits = clock.deadlines().size();
        key(tab.result_var, code);
        ASSERT_TRUE(clock.wait_for_sleepers(waits + 1)) << "the chord written never sounded";
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(line(), "C → Dm → Em → F → G → Am → Bdim");
    // These digits lie just outside 1 to 7. There is no waiting here, because no chord should
    // begin; an unchanged line shows that none was written.
    for (const int code : {Qt::Key_0, Qt::Key_8, Qt::Key_9}) {
        key(tab.result_var, code);
    }
    EXPECT_EQ(line(), "C → Dm → Em → F → G → Am → Bdim");
}

TEST_F(WritingTest, TheLinesMenuRemovesTheChordUnderThePointerAndUndoes) {
    for (int degree : {0, 4, 5}) {
        choose(degree);
    }
    QStringList offered;
    // The timer has to be set before the event is sent. The menu runs an event loop of its own
    // inside sendEvent, which returns only once the menu has closed, so the code that reads and
    // closes the menu must already be queued. For the same reason the local list is filled by the
    // time it is compared.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                offered << action->text() + (action->isEnabled() ? "" : " (greyed)");
            }
        }
        tab.editor->remove_action->trigger();
        menu->close();
    });
    const QPoint g = tab.result_var->chord_rect(1).center().toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, g, tab.result_var->mapToGlobal(g));
    QApplication::sendEvent(tab.result_var, &event);
    EXPECT_EQ(offered, (QStringList{"入力…", "種類", "転回", "長さ", "切り取り", "コピー",
                                    "貼り付け", "削除", "元に戻す", "やり直す (greyed)"}));
    EXPECT_EQ(line(), "C → Am");
}

TEST_F(WritingTest, TheLineHoldsThirtyTwoChordsAndNoMore) {
    for (int i = 0; i < 32; ++i) {
        // The chords are written directly and silenced at once, so the loop need not wait for 32
        // of them to sound. C and G alternate, so no chord is the same as the one before it.
        tab.write_chord(*theory::read_chord(i % 2 == 0 ? "C" : "G"));
        tab.stop_playback();
    }
    ASSERT_EQ(tab.result_var->chord_count(), 32);
    const std::size_t sent = out.sent.size();
    const int steps = tab.editor->undo_stack->count();
    choose(3, /*sounds=*/false);  // at the end of a full line: nothing is written, or sounded
    EXPECT_EQ(tab.result_var->chord_count(), 32);
    EXPECT_EQ(tab.editor->undo_stack->count(), steps);
    EXPECT_EQ(out.sent.size(), sent);
}

TEST_F(WritingTest, TheChordAlreadyAtThePlaceWrittenAgainSoundsAndMovesOn) {
    for (int degree : {0, 4}) {  // C G
        choose(degree);
    }
    const std::size_t waits = clock.deadlines().size();
    QTest::mouseClick(tab.result_var, Qt::LeftButton, {},
                      tab.result_var->chord_rect(0).center().toPoint());  // C, heard alone
    ASSERT_TRUE(clock.wait_for_sleepers(waits + 1)) << "the chord clicked never sounded";
    // Counted only after the clicked C has begun, so that the notes compared below are those of
    // the C written over it and not those of the click.
    const std::size_t sent = out.sent.size();
    const int steps = tab.editor->undo_stack->count();
    choose(0);  // C again over C: heard, and the next place chosen
    EXPECT_EQ(line(), "C → G");
    EXPECT_EQ(tab.result_var->selected(), 1);
    EXPECT_EQ(chords_played(sent), (std::vector<std::vector<int>>{{60, 64, 67}}));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(tab.editor->undo_stack->count(), steps);  // nothing changed, nothing to undo
}

TEST_F(WritingTest, UndoAndRedoWorkWhereverTheFocusIsAndEachChangeIsOneStep) {
    // Three steps to undo are made here: the generation, the Dm written at place 4, and the
    // transposition. One semitone up takes C G Am F Dm to Db Ab Bbm Gb Ebm. The shortcuts below go
    // to a different widget nearly each time, to show that the focus makes no difference.
    click(tab.generate_button);  // C G Am F
    tab.result_var->set_selected(4);
    choose(1);             // Dm at the end
    click(tab.up_button);  // into Db
    ASSERT_EQ(line(), "Db → Ab → Bbm → Gb → Ebm");
    const QKeySequence undo(Qt::CTRL | Qt::Key_Z);
    shortcut(tab.palette->buttons[0], undo);
    EXPECT_EQ(line(), "C → G → Am → F → Dm");
    EXPECT_EQ(tab.key_label->text(), "キー: C");
    shortcut(tab.result_var, undo);
    EXPECT_EQ(line(), "C → G → Am → F");
    shortcut(tab.play_button, undo);
    EXPECT_EQ(line(), "");  // before the generation
    EXPECT_EQ(tab.numerals_var->text(), "");
    shortcut(tab.palette->buttons[3], undo);  // nothing more to undo
    EXPECT_EQ(line(), "");
    shortcut(tab.key_var, QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_EQ(line(), "C → G → Am → F");
    shortcut(tab.result_var, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(line(), "C → G → Am → F → Dm");
    EXPECT_EQ(tab.result_var->selected(), 5);  // after the chord written, as it was then
    shortcut(tab.up_button, QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_EQ(line(), "Db → Ab → Bbm → Gb → Ebm");
    EXPECT_EQ(tab.numerals_var->text(), "I → V → vi → IV → ii");
    // The tempo field undoes its own typing, not the progression.
    tab.bpm_var->setFocus();
    // The digit is typed after the 60 already in the field, giving 605. The undo shortcut then
    // takes back that digit alone, and the line below must still be the transposed one.
    QTest::keyClick(tab.bpm_var, Qt::Key_5);
    EXPECT_EQ(tab.bpm_var->text(), "605");
    QTest::keySequence(tab.bpm_var, undo);
    EXPECT_EQ(tab.bpm_var->text(), "60");
    EXPECT_EQ(line(), "Db → Ab → Bbm → Gb → Ebm");
}

struct TranspositionCase {
    // One row: the key and style to generate in, how many semitones to move (negative is down),
    // and the line and key label expected afterwards. The label is the whole text shown, with its
    // prefix.
    const char* key;
    const char* style;
    int semitones;
    const char* line;
    const char* key_shown;
};

TEST_F(WritingTest, TransposingMovesEveryChordAndTheKeyAndLeavesTheNumerals) {
    const std::vector<TranspositionCase> cases{
        {"C", "ポップ", 2, "D → A → Bm → G", "キー: D"},
        {"C", "ポップ", 3, "Eb → Bb → Cm → Ab", "キー: Eb"},
        {"C", "ポップ", -1, "B → F# → G#m → E", "キー: B"},
        {"C", "ポップ", 6, "F# → C# → D#m → B", "キー: F#"},
        {"Am", "ポップ", 1, "Bbm → Fm → Gb → Ebm", "キー: Bbm"},
        {"Am", "ジャズ", 6, "Fdim → Bbm → Ebm → B", "キー: Ebm"},
    };
    for (const TranspositionCase& c : cases) {
        tab.key_var->setCurrentText(c.key);
        tab.style_var->setCurrentText(c.style);
        click(tab.generate_button);
        // Taken before any step, since the numerals describe chords relative to the key, and both
        // move together: V is G in C and A in D.
        const QString numerals = tab.numerals_var->text();
        // One semitone a step, taking turns between button and shortcut. For 3 that is the up
        // button, Ctrl+Up, the up button; for -1 it is a single click on the down button.
        for (int step = 0; step < std::abs(c.semitones); ++step) {
            // By the buttons and by their shortcuts, anywhere on the page.
            if (step % 2 == 0) {
                click(c.semitones > 0 ? tab.up_button : tab.down_button);
            } else {
                shortcut(tab.palette->buttons[0],
                         QKeySequence(Qt::CTRL | (c.semitones > 0 ? Qt::Key_Up : Qt::Key_Down)));
            }
        }
        EXPECT_EQ(line(), c.line) << c.key << " " << c.semitones;
        EXPECT_EQ(tab.key_label->text(), c.key_shown) << c.key << " " << c.semitones;
        EXPECT_EQ(tab.numerals_var->text(), numerals) << c.key << " " << c.semitones;
        // Cuts the label's prefix off by its length in bytes, which is the same in both strings,
        // so that for example Bbm is left to compare with the palette's own key.
        EXPECT_EQ(tab.palette->key(),
                  std::string(c.key_shown).substr(std::string("キー: ").size()));
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab.up_button)->text(QAccessible::Name),
              "半音上げ");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab.down_button)->text(QAccessible::Name),
              "半音下げ");
}

TEST_F(WritingTest, ThePaletteOffersTheProgressionsKeyOnceThereIsOneAndItsSevenths) {
    tab.key_var->setCurrentText("G");  // nothing written yet: the key chosen
    EXPECT_EQ(chords_of(tab.palette), (QStringList{"G", "Am", "Bm", "C", "D", "Em", "F#dim"}));
    EXPECT_EQ(tab.key_label->text(), "キー: G");
    tab.key_var->setCurrentText("Am");
    click(tab.generate_button);
    tab.key_var->setCurrentText("F");  // changes nothing until the next generation
    EXPECT_EQ(chords_of(tab.palette), (QStringList{"Am", "Bdim", "C", "Dm", "Em", "F", "G"}));
    EXPECT_EQ(tab.key_label->text(), "キー: Am");
    tab.palette->sevenths_var->setChecked(true);
    EXPECT_EQ(tab.palette->sevenths_var->text(), "セブンス");
    EXPECT_EQ(chords_of(tab.palette),
              (QStringList{"Am7", "Bm7b5", "Cmaj7", "Dm7", "Em7", "Fmaj7", "G7"}));
    EXPECT_EQ(tab.palette->buttons[1]->accessibleDescription(), "iiø7");
    // Degree 1 in A minor is the second chord, B. With sevenths on it sounds B D F A, 71 74 77 81.
    // Only the last chord played is looked at, and the generated line was never played.
    choose(1);  // at the end: Bm7b5 sounds as it reads, half-diminished
    EXPECT_EQ(chords_played().back(), (std::vector<int>{71, 74, 77, 81}));
}

}  // namespace
