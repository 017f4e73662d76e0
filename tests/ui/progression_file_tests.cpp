// The progression kept as a document in the window: saved and opened again whole, the title
// naming it and its unsaved changes, the question before they are lost (and where it is never
// asked), every file refused without a change, and a save that fails keeping the old file.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "formats/midi_file.h"
#include "support/chord_tab.h"
#include "support/file_failures.h"
#include "support/main_window.h"

namespace {

using support::read_all;
using support::write_file;

class ProgressionFileTest : public support::MainAppTest {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    ui::ChordProgressionTab* tab() { return window.chord_tab; }
    ui::ProgressionFile* file() { return window.progression_file; }
    QString line() { return tab()->result_var->text(); }
    void generate() {
        window.notebook->setCurrentIndex(1);
        QTest::mouseClick(tab()->generate_button, Qt::LeftButton);  // C G Am F
    }
    // A chord of the palette written by hand after the last: a change of the user's.
    void write(int degree) {
        tab()->result_var->set_selected(std::nullopt);
        tab()->palette->choose(degree);
    }
    // The keys as the window system delivers them, on the chord tab.
    void press(const QKeySequence& keys) {
        window.notebook->setCurrentIndex(1);
        QTest::keySequence(&window, keys);
    }
    std::size_t boxes() const { return dialogs.shown.size(); }
};

TEST_F(ProgressionFileTest, SavedAndOpenedAgainTheWindowHoldsWhatItHeld) {
    generate();
    write(4);                                             // + G, by hand
    tab()->editor->set_length(4, 6);                      // lasting three beats
    tab()->editor->transpose(2);                          // in D
    tab()->bpm_var->setText(QStringLiteral(" １００ "));  // as a Japanese input method types it
    tab()->meter_var->setCurrentIndex(1);                 // 3/4
    tab()->voicing_var->setCurrentIndex(1);
    tab()->pattern_var->setCurrentIndex(1);
    window.piano_tab->inst_combo->setCurrentIndex(2);  // オルガン
    const formats::Document written = tab()->document();
    EXPECT_EQ(window.windowTitle(), "音楽アプリ 統合版") << "no document yet";

    dialogs.save_answers = {path("song")};
    press(QKeySequence::Save);
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].filter, "コード進行 (*.ongaku)");
    EXPECT_TRUE(read_all(path("song.ongaku")).startsWith("ongaku-progression 1.0\nkey: D\n"));
    EXPECT_EQ(window.windowTitle(), "song.ongaku - 音楽アプリ 統合版");
    EXPECT_EQ(boxes(), 0U) << "a save that worked says nothing";

    // Everything changed, then the document opened again.
    generate();
    tab()->bpm_var->setText("90");
    tab()->meter_var->setCurrentIndex(0);
    tab()->voicing_var->setCurrentIndex(0);
    tab()->pattern_var->setCurrentIndex(0);
    window.piano_tab->inst_combo->setCurrentIndex(0);
    EXPECT_EQ(window.windowTitle(), "音楽アプリ 統合版") << "generating leaves the document";
    dialogs.open_answers = {path("song.ongaku")};
    // 「開く」 of the tab's 「ファイル」 button.
    const QList<QAction*> entries = tab()->file_button->menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), "開く…");
    entries[0]->trigger();
    EXPECT_EQ(dialogs.asked_open.at(0), ui::OPEN_FILTERS);
    // The same document (the generator's triads kept as the same chords read by the vocabulary).
    EXPECT_EQ(formats::write_document(tab()->document()), formats::write_document(written));
    EXPECT_EQ(line(), "D → A → Bm → G → A");
    EXPECT_EQ(window.windowTitle(), "song.ongaku - 音楽アプリ 統合版");
    EXPECT_EQ(boxes(), 0U) << "a generated progression is never asked about";

    // Opening was one step: undone, the generated progression is back, as a change.
    tab()->editor->undo_action->trigger();
    EXPECT_EQ(line(), "C → G → Am → F");
    EXPECT_EQ(window.windowTitle(), "song.ongaku* - 音楽アプリ 統合版");
    tab()->editor->redo_action->trigger();
    EXPECT_EQ(window.windowTitle(), "song.ongaku - 音楽アプリ 統合版");
}

TEST_F(ProgressionFileTest, TheTitleMarksEveryChangeOfTheDocumentAndSavingWritesWhereItWasRead) {
    generate();
    dialogs.save_answers = {path("a.ongaku")};
    press(QKeySequence::Save);
    const QString clean = "a.ongaku - 音楽アプリ 統合版";
    const QString changed = "a.ongaku* - 音楽アプリ 統合版";
    ASSERT_EQ(window.windowTitle(), clean);
    const std::vector<std::pair<const char*, std::function<void(bool)>>> edits{
        {"a chord", [&](bool undo) { undo ? tab()->editor->undo_action->trigger() : write(1); }},
        {"the tempo", [&](bool undo) { tab()->bpm_var->setText(undo ? "90" : "91"); }},
        {"the meter", [&](bool undo) { tab()->meter_var->setCurrentIndex(undo ? 0 : 3); }},
        {"the voicing", [&](bool undo) { tab()->voicing_var->setCurrentIndex(undo ? 0 : 1); }},
        {"the pattern", [&](bool undo) { tab()->pattern_var->setCurrentIndex(undo ? 0 : 3); }},
        {"the instrument",
         [&](bool undo) { window.piano_tab->inst_combo->setCurrentIndex(undo ? 0 : 5); }},
    };
    for (const auto& [what, edit] : edits) {
        edit(false);
        EXPECT_EQ(window.windowTitle(), changed) << what;
        edit(true);
        EXPECT_EQ(window.windowTitle(), clean) << what << " as it was saved";
    }
    write(1);
    press(QKeySequence::Save);  // to the same file, unasked
    EXPECT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(window.windowTitle(), clean);
    EXPECT_TRUE(read_all(path("a.ongaku")).contains("C G Am F\nDm\nend\n"))
        << read_all(path("a.ongaku")).toStdString();

    // 「名前を付けて保存」 asks, and the document is the new file from then on.
    dialogs.save_answers = {path("b.ongaku")};
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(window.windowTitle(), "b.ongaku - 音楽アプリ 統合版");
    EXPECT_EQ(read_all(path("b.ongaku")), read_all(path("a.ongaku")));
}

// How the unsaved-changes question goes for each answer, on closing and on opening.
TEST_F(ProgressionFileTest, UnsavedHandEditsAreAskedAboutBeforeCloseOrOpenAndOnlyThey) {
    generate();
    write(2);
    const QString edited = line();
    dialogs.ask_answers = {2};  // キャンセル
    EXPECT_FALSE(window.close());
    ASSERT_EQ(boxes(), 1U);
    EXPECT_EQ(dialogs.shown[0].text, "変更を保存しますか？");
    EXPECT_EQ(dialogs.offered.back(), (QStringList{"保存", "保存しない", "キャンセル"}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(line(), edited);
    EXPECT_FALSE(window.closing()) << "nothing closed: the output is still open";

    // The box closed without an answer is キャンセル; 保存 whose dialog is cancelled too.
    dialogs.ask_answers = {-1, 0};
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.close());
    EXPECT_EQ(dialogs.asked.size(), 1U);

    // 「開く」 asks first; キャンセル opens no dialog.
    dialogs.ask_answers = {2};
    press(QKeySequence::Open);
    EXPECT_TRUE(dialogs.asked_open.empty());
    EXPECT_EQ(boxes(), 4U);

    // 保存 saves, then closes.
    dialogs.ask_answers = {0};
    dialogs.save_answers = {path("kept.ongaku")};
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(read_all(path("kept.ongaku")).contains("\nC G Am F\nEm\nend\n"));
    EXPECT_TRUE(window.closing());
}

TEST_F(ProgressionFileTest, AGeneratedProgressionClosesUnasked) {
    generate();
    write(1);
    generate();  // over the hand's chord
    generate();
    tab()->editor->transpose(3);
    tab()->editor->undo_action->trigger();  // and back: the generator's still
    tab()->editor->undo_action->trigger();  // the first generated, then
    EXPECT_EQ(window.windowTitle(), "音楽アプリ 統合版");
    EXPECT_TRUE(window.close());
    EXPECT_EQ(boxes(), 0U);
}

TEST_F(ProgressionFileTest, DontSaveCloses) {
    generate();
    write(2);
    dialogs.ask_answers = {1};  // 保存しない
    EXPECT_TRUE(window.close());
    EXPECT_EQ(boxes(), 1U);
}

TEST_F(ProgressionFileTest, AQuitSignalClosesWithoutAsking) {
    generate();
    write(2);
    window.close_without_asking();
    EXPECT_TRUE(window.closing());
    EXPECT_EQ(boxes(), 0U);
}

TEST_F(ProgressionFileTest, AFileThatCannotBeReadIsRefusedSayingWhyAndNothingChanges) {
    generate();
    write(3);
    tab()->bpm_var->setText("77");
    const formats::Document before = tab()->document();
    write_file(path("bad.ongaku"),
               "ongaku-progression 1.0\nkey: C\ntempo: 120\nmeter: 4/4\n"
               "voicing: smooth\npattern: block\ninstrument: ピアノ\nchords:\n"
               "C G\nAm Hm\nend\n");
    write_file(path("big.ongaku"), QByteArray(formats::MOST_DOCUMENT_BYTES + 1, '#'));
    write_file(path("cut.mid"), QByteArray("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x20\0\x90", 24));
    // A file of the program's with no notes at all.
    const formats::Bytes silent = formats::build_midi_file(theory::SheetChords{}, 0, 90);
    write_file(path("silent.mid"), QByteArray(reinterpret_cast<const char*>(silent.data()),
                                              static_cast<qsizetype>(silent.size())));
    const struct {
        QString name;
        QString says;
    } cases[] = {
        {"bad.ongaku", "10行目: 不明なコード「Hm」。"},
        {"big.ongaku", "ファイルが大きすぎます（1 MBまで）。"},
        {"cut.mid", "MIDIファイルとして読めません（"},
        {"silent.mid", "コードが見つかりませんでした。"},
        {"missing.ongaku", "理由: そのフォルダーまたはファイルがありません。"},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        dialogs.ask_answers = {1};  // 保存しない, for the hand edits
        dialogs.open_answers = {path(c.name)};
        press(QKeySequence::Open);
        ASSERT_EQ(boxes(), 2U) << c.name.toStdString();
        EXPECT_EQ(dialogs.shown[1].box, doubles::Shown::Box::error);
        EXPECT_EQ(dialogs.shown[1].title, "読み込みエラー");
        EXPECT_TRUE(
            dialogs.shown[1].text.startsWith(path(c.name) + " を開けませんでした。\n" + c.says))
            << dialogs.shown[1].text.toStdString();
        EXPECT_EQ(tab()->document(), before) << c.name.toStdString();
        EXPECT_EQ(window.windowTitle(), "音楽アプリ 統合版");
    }
}

TEST_F(ProgressionFileTest, AMidiFileOfTheProgramsComesBackAsItsChordsAndTempoButNotAsTheDocument) {
    theory::SheetChords chords;
    for (const auto& [symbol, half_beats] :
         std::vector<std::pair<std::string, int>>{{"Dm7", 2}, {"G7", 1}, {"C/E", 3}, {"C", 8}}) {
        chords.push_back(*theory::read_chord(symbol));
        chords.back().half_beats = half_beats;
    }
    const formats::Bytes bytes = formats::build_midi_file(chords, 0, 132);
    write_file(path("song.mid"), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size())));
    window.notebook->setCurrentIndex(1);
    dialogs.open_answers = {path("song.mid")};
    press(QKeySequence::Open);
    EXPECT_EQ(dialogs.shown.size(), 0U);
    EXPECT_EQ(tab()->editor->sheet().chords, chords);
    EXPECT_EQ(tab()->bpm_var->text(), "132");
    EXPECT_EQ(window.windowTitle(), "音楽アプリ 統合版");
    EXPECT_TRUE(window.close()) << "what the file holds is nobody's unsaved work";
}

TEST_F(ProgressionFileTest, UndoneBackToAHandsChordTheWindowAsksAgain) {
    generate();
    write(1);
    generate();
    tab()->editor->undo_action->trigger();  // the hand's chord again
    dialogs.ask_answers = {2};
    EXPECT_FALSE(window.close());
    EXPECT_EQ(boxes(), 1U);
}

TEST_F(ProgressionFileTest, ASongOfMoreChordsThanTheLineOpensItsBeginningAndSaysSo) {
    theory::SheetChords chords;
    for (int i = 0; i < 40; ++i) {
        chords.push_back(*theory::read_chord(i % 2 == 0 ? "C" : "G7"));
    }
    const formats::Bytes bytes = formats::build_midi_file(chords, 0, 100);
    write_file(path("song.mid"), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size())));
    dialogs.open_answers = {path("song.mid")};
    press(QKeySequence::Open);
    chords.resize(theory::MAX_CHORDS);
    EXPECT_EQ(tab()->editor->sheet().chords, chords);
    ASSERT_EQ(boxes(), 1U);
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::information);
    EXPECT_EQ(dialogs.shown[0].text,
              path("song.mid") + " を開きました。\nコードが40個あり、最初の32個を読み込みました。");
}

TEST_F(ProgressionFileTest, ASaveThatFailsKeepsTheOldFileAndTheChangesUnsaved) {
    generate();
    dialogs.save_answers = {path("song.ongaku")};
    press(QKeySequence::Save);
    const QByteArray saved = read_all(path("song.ongaku"));
    write(5);
    {
        support::FileSizeLimit no_room(16);
        press(QKeySequence::Save);
    }
    EXPECT_EQ(read_all(path("song.ongaku")), saved);
    ASSERT_EQ(boxes(), 1U);
    EXPECT_EQ(dialogs.shown[0].title, "保存エラー");
    EXPECT_EQ(window.windowTitle(), "song.ongaku* - 音楽アプリ 統合版");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"song.ongaku"});

    // A tempo that cannot be read is not saved: the file could not be opened again.
    tab()->bpm_var->setText("fast");
    press(QKeySequence::Save);
    EXPECT_EQ(read_all(path("song.ongaku")), saved);
    ASSERT_EQ(boxes(), 2U);
    EXPECT_EQ(dialogs.shown[1].box, doubles::Shown::Box::warning);
}

TEST_F(ProgressionFileTest, TheKeysActOnTheChordTabOnly) {
    generate();
    window.notebook->setCurrentIndex(2);  // practising: a progression opened would change under it
    window.practice_tab->keyboard->setFocus(Qt::OtherFocusReason);
    dialogs.open_answers = {path("any.ongaku")};
    QTest::keySequence(window.practice_tab->keyboard, QKeySequence::Open);
    EXPECT_TRUE(dialogs.asked_open.empty());
    press(QKeySequence::Open);
    EXPECT_EQ(dialogs.asked_open.size(), 1U);
}

TEST_F(ProgressionFileTest, TheLinesMenuOffersTheFileEntries) {
    generate();
    QStringList entries;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == ui::FILE_MENU_TEXT) {
                for (QAction* entry : action->menu()->actions()) {
                    entries << entry->text() + " " + entry->shortcut().toString();
                }
                // The same action as the keys: 「保存」 from the menu asks where.
                action->menu()->actions().at(1)->trigger();
            }
        }
        menu->close();
    });
    const QPoint at = tab()->result_var->chord_rect(0).center().toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tab()->result_var->mapToGlobal(at));
    QApplication::sendEvent(tab()->result_var, &event);
    EXPECT_EQ(entries,
              (QStringList{"開く… Ctrl+O", "保存 Ctrl+S", "名前を付けて保存… Ctrl+Shift+S"}));
    EXPECT_EQ(dialogs.asked.size(), 1U);
}

}  // namespace
