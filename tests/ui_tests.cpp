/*
 * Sends mouse, key and focus events to the piano, the chord tab and the whole window, then
 * compares what they show with the messages recorded on a fake output or a fake PortMidi. Time
 * comes from a fake clock, either free running or moved on by the test, so most waits are for
 * another thread to reach a point and not for real time. Reports from playback, inputs and the
 * loading synthesizer are queued to the window's thread, so a test must run the event loop before
 * it looks at the widgets. The last fixture plays long random sequences and checks the sound
 * against the screen after each step.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "doubles/fake_clock.h"
#include "doubles/fake_portmidi.h"
#include "doubles/recording_dialogs.h"
#include "doubles/recording_output.h"
#include "midi/device_catalogue.h"
#include "midi/midi_file.h"
#include "midi/portmidi_port.h"
#include "midi/shared_output.h"
#include "support/chord_tab.h"
#include "support/hang_guard.h"
#include "support/main_window.h"
#include "theory/naming.h"
#include "theory/progression.h"
#include "ui/chords/bpm.h"
#include "ui/chords/chord_progression_tab.h"
#include "ui/mailbox.h"
#include "ui/main_app.h"
#include "ui/piano/piano_tab.h"
#include "ui/devices/startup.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using Sends = std::vector<Sent>;
using support::choose_row;
using support::ChordTabFixture;
using support::MainAppTest;
using support::PlaybackTest;
using support::send_key;

// ---- the piano keyboard -----------------------------------------------------------------------

class PianoTabTest : public testing::Test {
protected:
    // The size is fixed because the tests below give pixel positions. At 700 by 420 each of the
    // seven white keys is 100 pixels wide, so x 50 is the middle of C and x 250 the middle of E.
    // The tab must be exposed first, or the keyboard might not have its final size yet.
    void SetUp() override {
        tab.canvas->setFixedSize(700, 420);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab)) << "the tab was never shown";
        ASSERT_EQ(tab.canvas->size(), QSize(700, 420));
    }

    ui::PianoKeyboard* keys() { return tab.canvas; }
    void press(QPoint at) { QTest::mousePress(keys(), Qt::LeftButton, {}, at); }
    void release(QPoint at) { QTest::mouseRelease(keys(), Qt::LeftButton, {}, at); }
    void key(QEvent::Type type, int code, bool repeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send_key(keys(), type, code, repeat, modifiers);
    }
    // Paints the keyboard into an image and reads one point of it, so it tells what is really
    // drawn, where key_color() tells what colour the key is meant to have.
    QColor pixel(QPoint at) { return keys()->grab().toImage().pixelColor(at); }

    // The order of these three matters. The tab refers to the output and the output to the
    // recording, so they are built in that order and destroyed in reverse: anything the tab sends
    // while it is destroyed still has somewhere to go.
    doubles::Recording out;
    doubles::RecordingOutput output{out};
    ui::PianoTab tab{output};
};

struct Hit {
    QPoint at;
    int note;
};

TEST_F(PianoTabTest, HitsTheKeyUnderThePointerToThePixel) {
    // White keys are 100 pixels wide, and a black key covers 32.5 pixels each side of a boundary.
    // C# therefore runs from 67.5 to 132.5: x 67 is still C, 68 and 132 are C#, and 133 is D.
    // Black keys end at y 252, so the same x 100 gives C# at 252 and C at 253.
    const std::vector<Hit> hits{
        {{100, 300}, 60},                    // C|D boundary below the black keys belongs to C
        {{100, 100}, 61}, {{300, 100}, 64},  // no black key between E and F
        {{699, 419}, 71}, {{0, 419}, 60},   {{100, 252}, 61},  // a black key's bottom edge
        {{100, 253}, 60}, {{67, 100}, 60},  {{68, 100}, 61},  {{132, 100}, 61},
        {{133, 100}, 62}, {{200, 200}, 63}, {{400, 100}, 66}, {{500, 100}, 68},
        {{600, 100}, 70}, {{350, 400}, 65}, {{450, 400}, 67}, {{550, 400}, 69},
    };
    for (const Hit& hit : hits) {
        // Emptied for each point, so the comparison sees just the one press and its release.
        // Playing the wrong key, or two keys at once, would show at the point where it happened.
        out.sent.clear();
        press(hit.at);
        release(hit.at);
        EXPECT_EQ(out.sent, (Sends{on(hit.note, 127), off(hit.note, 127)}))
            << "at " << hit.at.x() << "," << hit.at.y();
    }
}

TEST_F(PianoTabTest, PressLightsTheKeyAndReleaseRestoresIt) {
    press({50, 350});  // C
    // Two checks of the same key: the colour the keyboard reports for it, and the pixel painted. A
    // key marked as down but never repainted would pass the first and fail the second.
    EXPECT_EQ(keys()->key_color(0), QColor("#ffdead"));
    EXPECT_EQ(pixel({50, 350}), QColor("#ffdead"));
    release({50, 350});
    EXPECT_EQ(pixel({50, 350}), QColor(Qt::white));

    press({100, 100});  // C#
    EXPECT_EQ(pixel({100, 100}), QColor("#555555"));
    release({100, 100});
    EXPECT_EQ(pixel({100, 100}), QColor(Qt::black));
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127), on(61, 127), off(61, 127)}));
}

TEST_F(PianoTabTest, ReleaseEndsThePressedKeyWhereverThePointerIs) {
    press({50, 300});                      // C
    // The note that is sounding is remembered from the press. The release over D must therefore
    // end 60 and not 62, which was never struck.
    QTest::mouseMove(keys(), {150, 300});  // dragging onto D sounds nothing
    release({150, 300});
    press({250, 300});    // E
    release({-40, 900});  // outside the keyboard and the window
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127), on(64, 127), off(64, 127)}));
    EXPECT_FALSE(keys()->any_down());
}

TEST_F(PianoTabTest, APressWhoseEarlierReleaseWentElsewhereEndsTheEarlierKey) {
    press({50, 300});
    // Without the earlier key ended here, 60 would sound for good, because one release can end
    // only the key that is remembered. Its note off comes before the new note on.
    press({250, 300});  // the release of the first press never reached the keyboard
    release({250, 300});
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127), on(64, 127), off(64, 127)}));
}

TEST_F(PianoTabTest, AKeyAlreadySoundingIsNotStruckAgain) {
    // The letter key owns this note. The mouse press finds C already down and sends nothing, so
    // its release must not cut the note off; the note ends when the letter comes up. That makes
    // one note on and one note off for two overlapping presses.
    key(QEvent::KeyPress, Qt::Key_A);  // C from the letter row
    press({50, 300});
    release({50, 300});  // this press started nothing, so its release ends nothing
    EXPECT_TRUE(keys()->is_down(0));
    key(QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127)}));
}

TEST_F(PianoTabTest, AKeyHeldThroughAResizeStaysHeldAndReleasable) {
    press({50, 300});
    // Half the size in both directions, so the point (50, 300) of C becomes (25, 150). Both the
    // colour and the release are checked at the scaled point.
    keys()->setFixedSize(350, 210);
    QApplication::processEvents();
    EXPECT_TRUE(keys()->is_down(0));
    EXPECT_EQ(pixel({25, 150}), QColor("#ffdead"));
    release({25, 150});
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127)}));
    // the new size is the one hit-tested
    press({349, 209});
    release({349, 209});
    EXPECT_EQ(out.sent.back(), off(71, 127));
}

TEST_F(PianoTabTest, LosingFocusOrBeingHiddenEndsHeldNotes) {
    press({50, 300});
    key(QEvent::KeyPress, Qt::Key_J);
    // Loss of focus is sent as an event of its own, with the mouse button and J both still down.
    // Both notes end at that moment, and the two releases that follow must send nothing more, as
    // the list at the end shows.
    QFocusEvent focus_out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(keys(), &focus_out);
    EXPECT_FALSE(keys()->any_down());
    release({50, 300});
    key(QEvent::KeyRelease, Qt::Key_J);

    key(QEvent::KeyPress, Qt::Key_D);
    // Hiding the tab while D is held has to end it too, since a hidden keyboard will not get the
    // key's release.
    tab.hide();
    EXPECT_EQ(out.sent, (Sends{on(60, 127), on(71, 127), off(60, 127), off(71, 127), on(64, 127),
                               off(64, 127)}));
}

TEST_F(PianoTabTest, TheLetterRowPlaysTheOctave) {
    // The letters follow the keyboard's shape: the home row plays the white keys and the row above
    // it the black ones. The key ids count from 0 at C, so note minus 60 is the id whose colour is
    // checked.
    const std::vector<std::pair<int, int>> letters{
        {Qt::Key_A, 60}, {Qt::Key_W, 61}, {Qt::Key_S, 62}, {Qt::Key_E, 63},
        {Qt::Key_D, 64}, {Qt::Key_F, 65}, {Qt::Key_T, 66}, {Qt::Key_G, 67},
        {Qt::Key_Y, 68}, {Qt::Key_H, 69}, {Qt::Key_U, 70}, {Qt::Key_J, 71}};
    for (auto [code, note] : letters) {
        out.sent.clear();
        key(QEvent::KeyPress, code);
        EXPECT_EQ(keys()->key_color(note - 60),
                  note == 61 || note == 63 || note == 66 || note == 68 || note == 70
                      ? QColor("#555555")
                      : QColor("#ffdead"));
        key(QEvent::KeyPress, code, /*repeat=*/true);  // auto-repeat does not retrigger
        key(QEvent::KeyRelease, code, /*repeat=*/true);
        key(QEvent::KeyRelease, code);
        EXPECT_EQ(out.sent, (Sends{on(note, 127), off(note, 127)})) << note;
    }
    // The loop empties the recording for each letter, so it now holds just J's note on and note
    // off. A size still of 2 means that neither Ctrl+A nor K, which is past the last letter of the
    // octave, sent a message.
    key(QEvent::KeyPress, Qt::Key_A, false, Qt::ControlModifier);  // a shortcut, not a note
    key(QEvent::KeyPress, Qt::Key_K);
    EXPECT_EQ(out.sent.size(), 2u);
}

TEST_F(PianoTabTest, ChoosingAnInstrumentSendsItsProgramBeforeTheNextNote) {
    tab.inst_combo->setCurrentText("オルガン");
    press({50, 300});
    release({50, 300});
    tab.inst_combo->setCurrentText("フルート");
    // Each program goes out as soon as the instrument is chosen, not when a key is next struck:
    // the flute's 73 is there although no note follows it.
    EXPECT_EQ(out.sent, (Sends{program(16), on(60, 127), off(60, 127), program(73)}));
    EXPECT_EQ(tab.instrument_var(), "フルート");
}

TEST(PianoTab, ListsTheInstrumentsInOrderStartingWithPiano) {
    doubles::Recording out;
    doubles::RecordingOutput output(out);
    ui::PianoTab tab(output);
    QStringList names;
    for (int i = 0; i < tab.inst_combo->count(); ++i) {
        names << tab.inst_combo->itemText(i);
    }
    EXPECT_EQ(names, (QStringList{"ピアノ", "エレクトリックピアノ", "オルガン", "ギター",
                                  "バイオリン", "トランペット", "サックス", "フルート"}));
    EXPECT_EQ(tab.instrument_var(), "ピアノ");
    EXPECT_FALSE(tab.inst_combo->isEditable());
    // Building the tab must send nothing, not even the first instrument's program, so that the
    // output sees only what follows from something done later.
    EXPECT_TRUE(out.sent.empty());
}

TEST(KeyboardLayout, LabelsFollowTheHeight) {
    // The size the piano tests use, so the numbers can be compared: C's label is centred at 50 in
    // its 100 pixels, and C#'s at 100, on the boundary. Black keys reach 32.5 pixels each side,
    // giving 67.5 as the left edge of C# and 632.5 as the right edge of A#.
    const ui::KeyboardLayout layout(700, 420);
    const ui::Label& c = layout.label(0);
    const ui::Label& c_sharp = layout.label(1);
    EXPECT_EQ(c.point_size, 33);
    EXPECT_DOUBLE_EQ(c.y, 400);
    EXPECT_DOUBLE_EQ(c.x, 50);
    EXPECT_EQ(c_sharp.point_size, 20);
    EXPECT_DOUBLE_EQ(c_sharp.y, 232);
    EXPECT_DOUBLE_EQ(c_sharp.x, 100);
    EXPECT_DOUBLE_EQ(layout.rect(1).x1, 67.5);
    EXPECT_DOUBLE_EQ(layout.rect(10).x2, 632.5);
    // At a height of 12 the label's size comes down to 0, so whoever draws the label has to be
    // ready for that. A layout built without a size finds no key at any point.
    EXPECT_EQ(ui::KeyboardLayout(100, 12).label(0).point_size, 0);
    EXPECT_FALSE(ui::KeyboardLayout().find_key(0, 0));
}

TEST(KeyboardLayout, TheChordKeyboardDrawsEveryNoteAChordCanSoundTheSameWay) {
    // C3 to D6: twenty-three white keys, so C#6, the highest note played, has a white key each
    // side, and C3, the lowest a smooth voicing plays, is the first.
    const ui::KeyboardLayout layout(2300, 200, ui::CHORD_NOTES);
    // The notes run from 48 to 86, which is 39 keys: 23 white and 16 black. A key's id is its note
    // minus 48, so 85 is id 37. The notes just outside, 47 and 87, have no key and give nothing,
    // not the nearest key.
    ASSERT_EQ(layout.key_count(), 39);
    EXPECT_EQ(layout.white_key_ids().size(), 23u);
    EXPECT_EQ(layout.black_key_ids().size(), 16u);
    EXPECT_EQ(layout.key_id_to_note(layout.white_key_ids().front()), 48);
    EXPECT_EQ(layout.key_id_to_note(layout.black_key_ids().back()), 85);
    EXPECT_EQ(layout.key_of(85), 37);
    EXPECT_EQ(layout.key_of(48), 0);
    EXPECT_EQ(layout.key_of(47), std::nullopt);
    EXPECT_EQ(layout.key_of(87), std::nullopt);
    // The layout is 2300 wide, so each white key is 100 pixels, as on the piano. Middle C, note
    // 60, is the eighth white key and starts at 700, which puts 750 in its middle and the C#
    // beside it at 800.
    const std::vector<std::tuple<double, double, int>> hits{
        {50, 150, 48},   {100, 50, 49}, {2150, 150, 84}, {2200, 50, 85},
        {2299, 199, 86}, {750, 50, 60}, {800, 50, 61},  // the next octave's C and C#, the same
                                                        // shapes
    };
    for (const auto& [x, y, note] : hits) {
        const std::optional<ui::KeyId> id = layout.find_key(x, y);
        ASSERT_TRUE(id) << x << "," << y;
        EXPECT_EQ(layout.key_id_to_note(*id), note) << x << "," << y;
    }
    // The same proportions as the piano tab's octave, key for key, in every octave.
    const ui::KeyboardLayout octave(700, 200);
    for (ui::KeyId id = 0; id < 12; ++id) {
        // One octave is twelve ids and seven white keys, so key id + 12 lies exactly 700 pixels to
        // the right. Three shifts reach id 35; the ids 36 to 38 above them begin a fourth octave
        // that is not complete.
        for (int shift : {0, 1, 2}) {
            const ui::KeyId key = id + 12 * shift;
            EXPECT_DOUBLE_EQ(layout.rect(key).x1, octave.rect(id).x1 + 700 * shift) << key;
            EXPECT_DOUBLE_EQ(layout.rect(key).y2, octave.rect(id).y2) << key;
            EXPECT_EQ(layout.label(key).text, octave.label(id).text) << key;
        }
    }
}

// ---- the chord progression tab ----------------------------------------------------------------

class ChordTabTest : public ChordTabFixture<doubles::FakeClock::Mode::free_running> {};

TEST_F(ChordTabTest, StartsWithTheDefaultsAndNoProgression) {
    EXPECT_EQ(items(tab.key_var), (QStringList{"C", "G", "Am", "F"}));
    EXPECT_EQ(items(tab.style_var), (QStringList{"ポップ", "ジャズ", "ブルース"}));
    EXPECT_EQ(items(tab.mode_var), (QStringList{"スタイル固定", "ランダム", "拡張コード"}));
    EXPECT_EQ(tab.key_var->currentText(), "C");
    EXPECT_EQ(tab.style_var->currentText(), "ポップ");
    EXPECT_EQ(tab.mode_var->currentText(), "スタイル固定");
    // Other tests rely on this 90: the saved file is compared with one built at 90, and a chord
    // heard alone with an unreadable tempo lasts a beat of 90.
    EXPECT_EQ(tab.bpm_var->text(), "90");
    EXPECT_EQ(tab.result_var->text(), "");
    EXPECT_FALSE(tab.key_var->isEditable());
}

TEST_F(ChordTabTest, GenerateShowsTheProgressionJoinedByArrows) {
    click(tab.generate_button);
    EXPECT_EQ(tab.result_var->text(), "C → G → Am → F");
    // Choosing another key or style changes only the form. The line follows at the next click on
    // generate, which reads both at once.
    tab.key_var->setCurrentText("Am");
    tab.style_var->setCurrentText("ジャズ");
    click(tab.generate_button);
    EXPECT_EQ(tab.result_var->text(), "Bdim → Em → Am → F");
}

TEST_F(ChordTabTest, NumeralsFollowTheShownProgressionAndAScreenReaderReadsThem) {
    EXPECT_EQ(tab.numerals_var->text(), "");
    click(tab.generate_button);
    EXPECT_EQ(tab.numerals_var->text(), "I → V → vi → IV");
    tab.key_var->setCurrentText("Am");  // nothing changes until the next generate
    EXPECT_EQ(tab.numerals_var->text(), "I → V → vi → IV");
    click(tab.generate_button);
    EXPECT_EQ(tab.result_var->text(), "Am → Em → F → Dm");
    EXPECT_EQ(tab.numerals_var->text(), "i → v → VI → iv");
    // Asks the accessibility interface, as a screen reader does, instead of the label's text. The
    // name must follow the numerals when they are generated again and not stay as first set.
    QAccessibleInterface* numerals = QAccessible::queryAccessibleInterface(tab.numerals_var);
    ASSERT_NE(numerals, nullptr);
    EXPECT_EQ(numerals->text(QAccessible::Name), "i → v → VI → iv");
}

TEST_F(ChordTabTest, RandomModeDrawsAFreshLineOfDiatonicChordsEachTime) {
    tab.mode_var->setCurrentText("ランダム");
    const QStringList pool{"C", "Dm", "Em", "F", "G", "Am", "Bdim"};
    QStringList lines;
    // Five lines are drawn, each of 4 to 8 chords from the key's seven. Two of them may well be
    // alike, so the check after removing duplicates asks only that more than one different line is
    // left.
    for (int i = 0; i < 5; ++i) {
        click(tab.generate_button);
        const QStringList chords = tab.result_var->text().split(" → ");
        EXPECT_GE(chords.size(), 4);
        EXPECT_LE(chords.size(), 8);
        for (const QString& chord : chords) {
            EXPECT_TRUE(pool.contains(chord)) << chord.toStdString();
        }
        lines << tab.result_var->text();
    }
    lines.removeDuplicates();
    EXPECT_GT(lines.size(), 1);
}

TEST_F(ChordTabTest, PlayAndSaveWithoutAProgressionOnlyWarn) {
    click(tab.play_button);
    click(tab.save_button);
    click(tab.wav_button);
    // One warning for each of the three buttons. The lists of questions asked stay empty too: the
    // check for a progression comes before the user is asked where to save.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    for (const doubles::Shown& shown : dialogs.shown) {
        EXPECT_EQ(shown.box, doubles::Shown::Box::warning);
        EXPECT_EQ(shown.title, "警告");
        EXPECT_EQ(shown.text, "コード進行を生成してください。");
    }
    EXPECT_TRUE(out.sent.empty());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(dialogs.asked_among.empty());
}

TEST_F(ChordTabTest, PlayPlaysTheShownProgressionWithThePianoInstrument) {
    click(tab.generate_button);
    tab.key_var->setCurrentText("F");  // changing the key does not change what is shown
    piano.inst_combo->setCurrentText("フルート");
    // Emptied after the instrument is chosen, as the choice itself sends a program. The first
    // message left is then the one that playback sends for itself.
    out.sent.clear();
    tab.bpm_var->setText("120");
    click(tab.play_button);
    ASSERT_TRUE(finished());

    EXPECT_EQ(out.sent.front(), program(73));
    // The notes of C, G, Am and F, three each. The key was set to F before playing, so these notes
    // show that what is played is the line as shown and not one made again from the form.
    EXPECT_EQ(notes_on(), (std::vector<int>{60, 64, 67, 67, 71, 74, 69, 72, 76, 65, 69, 72}));
    // four chords at 120 BPM last two seconds
    EXPECT_EQ(out.sent.back(), off(72, 100, 2000));
    // Playback waits once for each chord. At 120 BPM a beat is 500 ms, so the four waits end at
    // 2000 ms, the time of the last note off.
    EXPECT_EQ(clock.deadlines().size(), 4u);
    EXPECT_EQ(tab.play_button->text(), "再生");
    EXPECT_EQ(tab.result_var->text(), "C → G → Am → F");
}

TEST_F(ChordTabTest, SaveWritesTheShownProgressionWithThePianoInstrument) {
    QTemporaryDir dir;
    const QString path = dir.filePath("progression.mid");
    piano.inst_combo->setCurrentText("ギター");
    click(tab.generate_button);
    dialogs.save_answers = {path};
    click(tab.save_button);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Program 24 is the guitar chosen above and 90 the tempo the form starts with. The file is
    // compared byte for byte, so a change in how files are built shows here only if the tab passes
    // other values than these.
    const midi::Bytes expected = midi::build_midi_file({"C", "G", "Am", "F"}, 24, 90);
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                         static_cast<qsizetype>(expected.size())));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, path + " に保存しました。");
}

// A text as typed into the tempo field and the tempo expected from it; no value means that the
// text must be refused.
struct BpmCase {
    QString text;
    std::optional<int> bpm;
};

TEST(ParseBpm, AcceptsTheWholeNumbersThatPlayAndSaveAsTyped) {
    // Both limits come from the length of a beat. A MIDI file keeps it as microseconds in 24 bits,
    // at most 16,777,215: at 4 BPM it is 15,000,000 and fits, at 3 it would be 20,000,000. At
    // 60000 BPM a beat is exactly 1 ms. Leading zeros do not count as size, so 000000060000 is
    // still 60000, while 2147483648, one more than a 32-bit int holds, must be refused and not
    // wrap round.
    const std::vector<BpmCase> cases{{"90", 90},
                                     {" 120 ", 120},
                                     {"１２０", 120},
                                     {"\u3000９０\u3000", 90},
                                     {"007", 7},
                                     // the slowest a file can hold, and the fastest whose beat
                                     // lasts a millisecond
                                     {"4", 4},
                                     {"3", std::nullopt},
                                     {"1", std::nullopt},
                                     {"600", 600},
                                     {"601", 601},
                                     {"6000", 6000},
                                     {"６０００", 6000},
                                     {"60000", 60000},
                                     {"60001", std::nullopt},
                                     {"000000060000", 60000},
                                     {"2147483648", std::nullopt},
                                     {"99999999999999999999", std::nullopt},
                                     {"", std::nullopt},
                                     {"   ", std::nullopt},
                                     {"abc", std::nullopt},
                                     {"90.5", std::nullopt},
                                     {"90,5", std::nullopt},
                                     {"0", std::nullopt},
                                     {"-5", std::nullopt},
                                     {"+5", std::nullopt},
                                     {"1 2", std::nullopt},
                                     {"٣", std::nullopt}};  // other scripts' digits are not read
    for (const BpmCase& c : cases) {
        EXPECT_EQ(ui::parse_bpm(c.text), c.bpm) << c.text.toStdString();
    }
}

TEST_F(ChordTabTest, AnUnreadableTempoWarnsAndNeitherPlaysNorSaves) {
    click(tab.generate_button);
    // Eight texts with three buttons each make the 24 warnings counted below. Among them are the
    // empty text, a fraction, a negative number, the values just outside both limits, and one too
    // large for an int.
    for (const char* text : {"", "abc", "90.5", "0", "-120", "3", "60001", "3000000000"}) {
        tab.bpm_var->setText(text);
        click(tab.play_button);
        click(tab.save_button);
        click(tab.wav_button);
    }
    EXPECT_TRUE(out.sent.empty());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(dialogs.asked_among.empty());
    ASSERT_EQ(dialogs.shown.size(), 24u);
    for (const doubles::Shown& shown : dialogs.shown) {
        EXPECT_EQ(shown.title, "警告");
        EXPECT_EQ(shown.text, "BPMには4から60000までの整数を入力してください。");
    }
    tab.bpm_var->setText(" ６０ ");
    click(tab.play_button);
    ASSERT_TRUE(finished());
    // The full-width ６０ with spaces round it is read as 60, so the four chords of a second each
    // end at 4000 ms.
    EXPECT_EQ(out.sent.back().at_ms, 4000);
}

TEST_F(ChordTabTest, WritingOrHearingAChordNeedsNoTempoSoAnUnreadableOneWarnsOfNothing) {
    tab.bpm_var->setText("abc");
    click(tab.palette->buttons[0]);  // C, written and heard alone
    // Waits until the first chord has ended, so that the second is a playback of its own and the
    // notes of the two are recorded one after the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.sounding(); }));
    tab.play_chord(0);  // clicked in the line
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.sounding(); }));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(notes_on(), (std::vector<int>{60, 64, 67, 60, 64, 67}));
    // each for a beat of the tempo the form starts with, 90 BPM
    ASSERT_FALSE(out.sent.empty());
    // Each chord ends with three note offs, so the fourth message from the end is the last note on
    // of the second chord. From there to the last note off is one beat: 60000 / 90 is 666.67, cut
    // to 666 ms.
    EXPECT_EQ(out.sent.back().at_ms - out.sent[out.sent.size() - 4].at_ms, 666);
    // The tempo is read where it is needed: to play the progression.
    click(tab.play_button);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "BPMには4から60000までの整数を入力してください。");
}

// The file's Set Tempo, in microseconds a beat, read back from the bytes.
std::optional<std::uint32_t> saved_tempo_us(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // FF 51 03 is how a Set Tempo event begins: a meta event, its type, and a length of three
    // bytes. The size is given to QByteArray explicitly, so that the bytes are taken as they are
    // and not as text.
    const qsizetype at = bytes.indexOf(QByteArray("\xFF\x51\x03", 3));
    // The three bytes after the marker must lie within the file: with the marker at 10 they are
    // 13, 14 and 15, so the file needs at least 16 bytes. A file cut short gives no tempo.
    if (at < 0 || at + 6 > bytes.size()) {
        return std::nullopt;
    }
    // QByteArray holds plain char, which may be signed. Without the cast a byte of 0x80 or more
    // could become negative and spoil the sum below.
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(bytes[at + 3 + i]); };
    // The most significant byte comes first. For 60 BPM the bytes are 0F 42 40, which make
    // 1,000,000 microseconds.
    return (byte(0) << 16) | (byte(1) << 8) | byte(2);
}

TEST_F(ChordTabTest, TheSlowestAndFastestTemposPlayAndSaveAsTyped) {
    QTemporaryDir dir;
    click(tab.generate_button);
    for (const auto& [bpm, beat_ms] :
         {std::pair{4, 15000}, std::pair{600, 100}, std::pair{6000, 10}, std::pair{60000, 1}}) {
        // The clock keeps the deadlines of every earlier round, so both the count and the time are
        // read anew for each tempo: this round adds four, and its last one lies four beats after
        // its own start.
        const std::size_t waits = clock.deadlines().size();
        const auto start = clock.now();
        tab.bpm_var->setText(QString::number(bpm));
        click(tab.play_button);
        ASSERT_TRUE(finished());
        const auto deadlines = clock.deadlines();
        ASSERT_EQ(deadlines.size(), waits + 4);
        EXPECT_EQ(deadlines.back() - start, std::chrono::milliseconds(4 * beat_ms)) << bpm;

        const QString path = dir.filePath(QStringLiteral("%1.mid").arg(bpm));
        dialogs.save_answers = {path};
        click(tab.save_button);
        // The same length is worked out in two ways, from the tempo and from the beat that
        // playback used. At 600 BPM both give 100,000 microseconds, so the file and the sound
        // agree on the tempo.
        EXPECT_EQ(saved_tempo_us(path), 60'000'000u / static_cast<unsigned>(bpm)) << bpm;
        EXPECT_EQ(saved_tempo_us(path), 1000u * static_cast<unsigned>(beat_ms)) << bpm;
    }
    EXPECT_EQ(dialogs.shown.size(), 4u);  // the saves, and no warning
}

// ---- playback while the window goes on working ----------------------------------------------

TEST_F(PlaybackTest, TheButtonStopsItAndOnlyTheSoundingChordIsEnded) {
    play();
    EXPECT_EQ(tab.play_button->text(), "停止");
    // Time is moved on one second, a beat at this tempo, and C has ended by then. The stop has
    // only G left to end, so the last three messages are its note offs, all at the time of the
    // click.
    next_chord();  // G is sounding
    click(tab.play_button);
    EXPECT_EQ(tab.play_button->text(), "再生");
    EXPECT_EQ(std::vector<Sent>(out.sent.end() - 3, out.sent.end()),
              (std::vector<Sent>{off(67, 100, 1000), off(71, 100, 1000), off(74, 100, 1000)}));
    const std::size_t sent = out.sent.size();
    // Long enough for the whole progression to have played through. If a thread were still waiting
    // on the clock, it would wake here and send, and the count would change.
    clock.advance(std::chrono::seconds(10));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(out.sent.size(), sent);  // nothing after the stop

    // Playing again starts from the first chord.
    play();
    // The stop came at 1000 ms and the clock then moved on by ten seconds, so the new playback
    // starts at 11000. It sends its program again and begins with C, not with Am where the first
    // would have gone on.
    EXPECT_EQ(std::vector<Sent>(out.sent.begin() + static_cast<long>(sent), out.sent.end()),
              (std::vector<Sent>{program(0, 11000), on(60, 100, 11000), on(64, 100, 11000),
                                 on(67, 100, 11000)}));
}

TEST_F(PlaybackTest, ReportsLeftOverFromAnEarlierPlaybackChangeNothing) {
    play();
    for (int chord = 0; chord < 4; ++chord) {
        const std::size_t waits = clock.deadlines().size();
        clock.advance(std::chrono::seconds(1));
        // After the fourth beat no chord follows, so there is no new wait to look for. Waiting for
        // one here would never succeed.
        if (chord < 3) {
            ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        }
    }
    // The end has been reported but not yet heard of: the button still says stop.
    click(tab.play_button);
    // Started before the event loop has run, so the reports of the first playback, its end among
    // them, are still queued. They arrive in the next line and must not turn the button back or
    // move the mark from the new playback's first chord.
    play();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(tab.playing());
    EXPECT_EQ(tab.play_button->text(), "停止");
    EXPECT_EQ(tab.result_var->sounding(), 0);
}

TEST_F(PlaybackTest, TheLineMarksTheSoundingChordWhileAScreenReaderReadsItPlain) {
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab)) << "the tab was never shown";
    click(tab.play_button);
    // Waiting for a sleeper shows that the first chord has been sent, but does not run the event
    // loop. That is why the line can still be seen unmarked just below.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // Playback only reports; the line changes on the window's own thread, in its event loop.
    EXPECT_EQ(tab.result_var->sounding(), std::nullopt);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(red_chords(), (std::vector<int>{0}));
    next_chord();
    EXPECT_EQ(red_chords(), (std::vector<int>{1}));
    EXPECT_EQ(tab.result_var->text(), "C → G → Am → F");
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(tab.result_var);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(QAccessible::Name), "C → G → Am → F");

    // Am and then F. The last beat is moved on separately, because after F there is no next chord
    // to wait for, only the end.
    for (int chord = 0; chord < 2; ++chord) {
        next_chord();
    }
    clock.advance(std::chrono::seconds(1));  // the last chord ends
    ASSERT_TRUE(finished());
    EXPECT_EQ(tab.play_button->text(), "再生");
    EXPECT_EQ(red_chords(), std::vector<int>{});
    EXPECT_EQ(tab.result_var->text(), "C → G → Am → F");
}

TEST_F(PlaybackTest, EverythingElseWorksMeanwhileAndArrivesInOrderWithTheChords) {
    play();
    // A key, the instrument, a new progression, the tempo and a save, all during C.
    send_key(piano.canvas, QEvent::KeyPress, Qt::Key_A);
    // Sent at once, in the middle of the chord, while the key A is still held. In the list below
    // program(16) therefore stands between that key's note on and its note off.
    piano.inst_combo->setCurrentText("オルガン");
    send_key(piano.canvas, QEvent::KeyRelease, Qt::Key_A);
    tab.style_var->setCurrentText("ジャズ");
    click(tab.generate_button);
    EXPECT_EQ(tab.result_var->text(), "Dm → G → C → Am");  // shown plain: it is not playing
    tab.bpm_var->setText("120");
    QTemporaryDir dir;
    dialogs.save_answers = {dir.filePath("during.mid")};
    click(tab.save_button);
    EXPECT_TRUE(QFile::exists(dir.filePath("during.mid")));

    next_chord();  // the playing progression goes on at its own tempo
    EXPECT_EQ(tab.result_var->text(), "Dm → G → C → Am");  // and is not marked on the new one
    // C sounds twice here, from the chord at velocity 100 and from the key at 127, and each is
    // ended by its own note off. The jazz progression generated meanwhile does not show: at 1000
    // ms it is the old line's G that follows. Nor does the new tempo, which would have moved on at
    // 500.
    EXPECT_EQ(out.sent,
              (Sends{program(0), on(60, 100), on(64, 100), on(67, 100), on(60, 127), program(16),
                     off(60, 127), off(60, 100, 1000), off(64, 100, 1000), off(67, 100, 1000),
                     on(67, 100, 1000), on(71, 100, 1000), on(74, 100, 1000)}));
    click(tab.play_button);
    play();  // the next play takes what is shown, with the instrument now chosen
    // The last four messages are the new playback: organ, then D F A for the Dm that now stands
    // first. The time is still 1000, as the clock has not moved since G began.
    EXPECT_EQ(std::vector<Sent>(out.sent.end() - 4, out.sent.end()),
              (std::vector<Sent>{program(16, 1000), on(62, 100, 1000), on(65, 100, 1000),
                                 on(69, 100, 1000)}));
}

TEST_F(PlaybackTest, AChordClickedPlaysAloneForOneBeatAndLightsExactlyItsNotes) {
    piano.inst_combo->setCurrentText("オルガン");
    out.sent.clear();
    click_chord(2);               // Am
    EXPECT_FALSE(tab.playing());  // a chord alone: the button still says play
    EXPECT_EQ(tab.play_button->text(), "再生");
    // The recording was emptied after the instrument was chosen, so the program here is the
    // clicked chord's own. Am is voiced as 69 72 76, and the keyboard, the screen reader's A4 C5
    // E5 and the notes sounding all have to agree with it.
    EXPECT_EQ(out.sent, (Sends{program(16), on(69, 100), on(72, 100), on(76, 100)}));
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), (std::vector<int>{69, 72, 76}));
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), chord_notes_sounding());
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(tab.chord_keyboard)->text(QAccessible::Description),
        "A4 C5 E5");
    EXPECT_EQ(tab.result_var->selected(), 2);
    EXPECT_EQ(red_chords(), (std::vector<int>{2}));
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(tab.result_var);
    EXPECT_EQ(line->text(QAccessible::Name), "C → G → Am → F");
    EXPECT_EQ(line->text(QAccessible::Description), "選択中のコード: Am");

    clock.advance(std::chrono::seconds(1));  // one beat at 60 BPM
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.sounding(); }))
        << "the chord played alone never ended";
    // The first four messages are the program and the three note ons already compared above. What
    // is left must be just the three note offs, one second later.
    EXPECT_EQ(std::vector<Sent>(out.sent.begin() + 4, out.sent.end()),
              (Sends{off(69, 100, 1000), off(72, 100, 1000), off(76, 100, 1000)}));
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), std::vector<int>{});
    EXPECT_EQ(red_chords(), std::vector<int>{});
    EXPECT_EQ(clock.deadlines().size(), 1u);  // and nothing follows it
}

TEST_F(PlaybackTest, TheArrowKeysChooseAChordAndSpaceOrEnterPlaysIt) {
    tab.result_var->setFocus();
    out.sent.clear();
    // With nothing chosen yet, the first Right goes to the first chord and the second to G. Both
    // only move the selection; the recording stays empty until Space.
    QTest::keyClick(tab.result_var, Qt::Key_Right);  // C
    QTest::keyClick(tab.result_var, Qt::Key_Right);  // G
    EXPECT_TRUE(out.sent.empty());                   // moving plays nothing
    QTest::keyClick(tab.result_var, Qt::Key_Space);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    QTest::keyClick(tab.result_var, Qt::Key_Left);
    // Already on C, so this Left has nowhere to go. It must neither wrap round to the last chord
    // nor clear the selection, as Return then plays C.
    QTest::keyClick(tab.result_var, Qt::Key_Left);  // stays on the first
    QTest::keyClick(tab.result_var, Qt::Key_Return);
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    // G, then C: G ends before C begins, and C starts on a beat of its own.
    EXPECT_EQ(out.sent,
              (Sends{program(0), on(67, 100), on(71, 100), on(74, 100), off(67, 100), off(71, 100),
                     off(74, 100), program(0), on(60, 100), on(64, 100), on(67, 100)}));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), (std::vector<int>{60, 64, 67}));
    // The clock never moved, so both chords were struck at 0 and both are due to end at 1000 ms.
    // Had C been put behind G's beat, its deadline would be a second later.
    EXPECT_EQ(clock.deadlines().back() - clock.deadlines().front(), std::chrono::seconds(0));
}

TEST_F(PlaybackTest, AClickDuringPlaybackGoesOnFromThatChordOnANewGrid) {
    play();
    next_chord();  // G sounds
    // 300 ms into G, which began at 1000, so the click falls at 1300 between two beats.
    clock.advance(std::chrono::milliseconds(300));
    out.sent.clear();
    click_chord(3);  // F: G ends first, then playback goes on from F, now
    EXPECT_TRUE(tab.playing());
    EXPECT_EQ(tab.play_button->text(), "停止");
    EXPECT_EQ(out.sent,
              (Sends{off(67, 100, 1300), off(71, 100, 1300), off(74, 100, 1300), program(0, 1300),
                     on(65, 100, 1300), on(69, 100, 1300), on(72, 100, 1300)}));
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), chord_notes_sounding());
    EXPECT_EQ(red_chords(), (std::vector<int>{3}));
    // F started at 1300 and lasts its full second, to 2300. On the old grid it would have ended at
    // 2000 or 3000.
    clock.advance(std::chrono::seconds(1));  // F was the last: playback ends a beat after the click
    ASSERT_TRUE(finished());
    EXPECT_EQ(out.sent.back(), off(72, 100, 2300));
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), std::vector<int>{});
}

TEST_F(PlaybackTest, WithLoopCheckedItGoesRoundUntilStoppedAndUncheckedItFinishesThePass) {
    tab.loop_var->setChecked(true);
    play();
    // Each round first compares the keys lit with the notes sounding and then moves on a beat.
    // Five moves from the first C pass G, Am, F and C and end on the second pass's G.
    for (int chord = 0; chord < 5; ++chord) {  // C G Am F, and C again
        EXPECT_EQ(tab.chord_keyboard->lit_notes(), chord_notes_sounding()) << chord;
        next_chord();
    }
    EXPECT_EQ(red_chords(), (std::vector<int>{1}));  // G of the second pass
    EXPECT_EQ(tab.play_button->text(), "停止");
    // Taken away in the middle of the second pass. Playback reads the setting as it goes, so Am
    // and F still follow and it ends there: two passes of four chords are 8 deadlines, the last at
    // 8000 ms.
    tab.loop_var->setChecked(false);
    next_chord();  // Am
    next_chord();  // F
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(clock.deadlines().size(), 8u);
    EXPECT_EQ(out.sent.back(), off(72, 100, 8000));
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), std::vector<int>{});

    // Looping does not change the saved file.
    tab.loop_var->setChecked(true);
    QTemporaryDir dir;
    dialogs.save_answers = {dir.filePath("looped.mid")};
    click(tab.save_button);
    QFile file(dir.filePath("looped.mid"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The progression once through, on program 0 at 60 BPM. A loop written out in the file would
    // make it longer than this.
    const midi::Bytes expected = midi::build_midi_file({"C", "G", "Am", "F"}, 0, 60);
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                         static_cast<qsizetype>(expected.size())));
}

TEST_F(PlaybackTest, StoppingDarkensTheKeyboardAtOnce) {
    tab.loop_var->setChecked(true);
    play();
    next_chord();
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), (std::vector<int>{67, 71, 74}));
    click(tab.play_button);
    // Checked before the event loop runs, so the click itself must put the keys out. Waiting for a
    // report from playback would leave them lit for a moment after the sound has stopped.
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), std::vector<int>{});
    EXPECT_EQ(chord_notes_sounding(), std::vector<int>{});
    QCoreApplication::sendPostedEvents();  // late reports of the stopped playback light nothing
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), std::vector<int>{});
}

// Keys struck while a progression plays: both threads send at once, through the one output.
// (Run under ThreadSanitizer, this is where unserialised sends would show.)
TEST(KeyboardAndPlayback, SendAtTheSameTimeWithoutLosingAMessage) {
    doubles::FakeClock clock;  // free running: the progression plays as fast as it can
    doubles::Recording out;
    // Both senders go through this one object: the piano from this thread and playback from its
    // own. The recording behind it then gets whole messages one at a time.
    midi::SharedOutput player(std::make_unique<doubles::RecordingOutput>(out));
    doubles::RecordingDialogs dialogs;
    std::mt19937 random(1);
    ui::PianoTab piano(player);
    ui::ChordProgressionTab tab(player, piano, dialogs, random, clock);
    tab.style_var->setCurrentText("ブルース");
    tab.generate_progression();

    tab.play_progression();
    int strikes = 0;
    // Strikes C for as long as the tab says it is playing. processEvents has to stay in the loop,
    // because the end of playback reaches the tab as a queued report; without it the loop would go
    // on for ever.
    while (tab.playing()) {
        send_key(piano.canvas, QEvent::KeyPress, Qt::Key_A);
        send_key(piano.canvas, QEvent::KeyRelease, Qt::Key_A);
        ++strikes;
        QCoreApplication::processEvents();
    }
    EXPECT_GT(strikes, 0);
    // The piano plays at 127 and the chords at 100, so these counts hold the strikes alone, even
    // where a chord of the blues contains the same C.
    EXPECT_EQ(std::count(out.sent.begin(), out.sent.end(), on(60, 127)), strikes);
    EXPECT_EQ(std::count(out.sent.begin(), out.sent.end(), off(60, 127)), strikes);
    // One program, then twelve chords with three note ons and three note offs each, 72 messages,
    // and two for each strike. With 10 strikes that is 93, so one message lost or doubled changes
    // the sum.
    EXPECT_EQ(out.sent.size(), 1u + 12 * 6 + 2u * static_cast<std::size_t>(strikes));
}

// ---- start-up: device 0, the built-in synthesizer, or the end ---------------------------------

class StartUp : public testing::Test {
protected:
    doubles::RecordingDialogs dialogs;
    doubles::Recording port_sound;
    int synths_opened = 0;
    // The least fortunate start is the default: no port opens, the synthesizer does, and nobody
    // asks whether device 0 is silent. Each test replaces only the part it is about. The
    // synthesizer is the offline kind and counts how often it is opened, so that a test can
    // require that it was left alone.
    ui::OutputOpeners openers{
        .open_port = []() -> std::unique_ptr<midi::Output> {
            throw midi::OpenError(midi::OpenStep::find_device, 0, "PortMidi lists no MIDI devices");
        },
        .open_synth =
            [this] {
                ++synths_opened;
                return audio::FluidSynthOutput::offline();
            },
        .device_zero_silence = {},
    };
    // Makes the port open with an output that records. The tests tell it from the synthesizer by
    // its type, which is how they know which of the two was taken.
    void device_zero_opens() {
        openers.open_port = [this] {
            return std::make_unique<doubles::RecordingOutput>(port_sound);
        };
    }
};

TEST_F(StartUp, AnOpenPortIsUsedAndNothingIsShown) {
    device_zero_opens();
    const ui::StartingOutput start = ui::open_output(dialogs, openers);
    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::device_zero);
    EXPECT_NE(dynamic_cast<doubles::RecordingOutput*>(start.output.get()), nullptr);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(synths_opened, 0);
}

TEST_F(StartUp, ASilentDeviceZeroGivesWayToTheSynthesizerWithoutABox) {
    device_zero_opens();
    bool asked = false;
    // Asked before the port is opened. The text it returns is the reason for the silence and comes
    // back unchanged in the result, for whoever loads the synthesizer next.
    openers.device_zero_silence = [&]() -> std::optional<std::string> {
        asked = true;
        return "MIDI device 0 is ALSA's through port 14:0 and nothing listens to it";
    };
    const ui::StartingOutput start = ui::open_output(dialogs, openers);
    EXPECT_TRUE(asked);
    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::load_synth);
    // load_synth only names what is to be done: the result carries no output, and the synthesizer
    // is not loaded at this point either. The caller therefore has to handle a null output here.
    EXPECT_EQ(start.output, nullptr);  // device 0 is not even opened
    EXPECT_EQ(start.why, "MIDI device 0 is ALSA's through port 14:0 and nothing listens to it");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StartUp, WithoutASoundFontASilentDeviceZeroIsUsedAndTheWindowTellsWhy) {
    device_zero_opens();
    openers.device_zero_silence = [] { return std::optional<std::string>("silent"); };
    // A path where no file is, so the synthesizer cannot take over. A device that is probably
    // silent is then still better than none: it is opened, and the problem is handed back as text
    // and not shown in a box.
    openers.soundfont = "/no/such/GM.sf2";
    const ui::StartingOutput start = ui::open_output(dialogs, openers);
    EXPECT_EQ(start.kind, ui::StartingOutput::Kind::device_zero);
    EXPECT_NE(start.output, nullptr);
    EXPECT_EQ(start.silent_problem, "SoundFont が見つかりません（/no/such/GM.sf2）。");
    EXPECT_TRUE(dialogs.shown.empty());  // the window, once up, tells it

    // With no function to ask, device 0 counts as fine. The same missing SoundFont then causes no
    // message, because the synthesizer is not needed.
    openers.device_zero_silence = {};
    EXPECT_EQ(ui::open_output(dialogs, openers).silent_problem, "");
}

TEST_F(StartUp, WithoutAPortTheUserMayStartWithTheBuiltInSynthesizer) {
    // The answer is the index of the button among those offered: 0 is the first, which starts with
    // the synthesizer, and 1 is the one that ends the program.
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
    // 1 presses the button that ends the program and -1 stands for a box closed without a choice.
    // The answers are used up in order, one for each call, and both must lead to the same result.
    dialogs.choice_answers = {1, -1};
    EXPECT_EQ(ui::open_output(dialogs, openers).kind, ui::StartingOutput::Kind::quit);
    EXPECT_EQ(ui::open_output(dialogs, openers).kind, ui::StartingOutput::Kind::quit);
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST_F(StartUp, WhenTheSynthesizerCannotPlayOnlyEndingIsOffered) {
    // The first of two ways to fail: the SoundFont is missing. The second, below, puts the path
    // back and lets the opening itself throw. Each must give its own reason at the end of the
    // message.
    openers.soundfont = "/no/such/GM.sf2";
    EXPECT_EQ(ui::open_output(dialogs, openers).kind, ui::StartingOutput::Kind::quit);
    openers.soundfont = audio::DEFAULT_SOUNDFONT;
    openers.open_synth = []() -> std::unique_ptr<audio::FluidSynthOutput> {
        throw audio::SynthError(audio::SynthError::Kind::audio_output, "alsa: no sound card");
    };
    EXPECT_EQ(ui::open_output(dialogs, openers).kind, ui::StartingOutput::Kind::quit);

    ASSERT_EQ(dialogs.shown.size(), 2u);
    // No buttons were offered at all: with no port and no synthesizer there is nothing to choose
    // between, so the box is a plain error and the result is quit.
    EXPECT_TRUE(dialogs.offered.empty());
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::error);
    EXPECT_TRUE(dialogs.shown[0].text.endsWith(
        "内蔵シンセサイザーも使えません: SoundFont が見つかりません（/no/such/GM.sf2）。"));
    EXPECT_TRUE(dialogs.shown[1].text.endsWith(
        "内蔵シンセサイザーも使えません: 音声出力を開けません（alsa: no sound card）。"));
}

// ---- the main window --------------------------------------------------------------------------

// The window on PortMidi's double, which offers the devices a test gives it, with the built-in
// synthesizer recording what it is sent. Playback waits on a gated clock.
TEST_F(MainAppTest, OpensOnThePianoTabWithItsTitleAndSize) {
    EXPECT_EQ(window.windowTitle(), "音楽アプリ 統合版");
    EXPECT_EQ(window.size(), QSize(600, 500));
    ASSERT_EQ(window.notebook->count(), 2);
    EXPECT_EQ(window.notebook->tabText(0), "リアルピアノ");
    EXPECT_EQ(window.notebook->tabText(1), "コード進行ジェネレーター");
    EXPECT_EQ(window.notebook->currentWidget(), window.piano_tab);
    // Opening the window sends the program once and no notes.
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0)}));
}

TEST_F(MainAppTest, TheChordTabKeepsItsRowsAndFitsWhatWasAddedAt600By500) {
    window.notebook->setCurrentIndex(1);
    ui::ChordProgressionTab* tab = window.chord_tab;
    // Gives a widget's place in the tab's coordinates, whatever parent it sits in. The buttons of
    // the palette, for example, have positions relative to the palette and could not be compared
    // with the rows directly.
    const auto in_tab = [&](QWidget* widget) {
        return QRect(widget->mapTo(tab, QPoint(0, 0)), widget->size());
    };
    // Short, and as long as a line can be: 32 chords, which wrap.
    for (int chords : {4, 32}) {
        // Generating starts each round from four chords, which is all the first round needs. For
        // 32 the loop chooses the place after the last chord each time, so that every palette
        // chord is added and none is replaced.
        tab->generate_progression();
        while (tab->result_var->chord_count() < chords) {
            tab->result_var->set_selected(tab->result_var->chord_count());
            tab->palette->choose(tab->result_var->chord_count() % 7);
        }
        // The layout is worked out in the event loop, after the line has grown. Positions read
        // before this would belong to the shorter line.
        QApplication::processEvents();
        ASSERT_EQ(tab->result_var->chord_count(), chords);
        EXPECT_EQ(window.size(), QSize(600, 500));
        // The specified rows, top to bottom, and what joined them: the numerals under the line,
        // the loop beside the play button, then the palette, the key's row, the keyboard.
        const std::vector<QWidget*> column{tab->key_var,      tab->style_var,       tab->mode_var,
                                           tab->bpm_var,      tab->generate_button, tab->result_var,
                                           tab->numerals_var, tab->play_button,     tab->palette,
                                           tab->up_button,    tab->chord_keyboard};
        // Each widget must end no lower than the next begins. QRect's bottom() is the last row of
        // pixels inside it, so a widget at top 100 and 20 high ends at 119 and its neighbour may
        // start at 120.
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
        // An odd width cannot be shared equally between two buttons, so one pixel of difference is
        // allowed.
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
        // The height for a width depends on how the chords wrap, so it is asked for at the width
        // the line really has. This is what makes 32 chords a real test and not merely a longer
        // text.
        EXPECT_GE(tab->result_var->height(),
                  tab->result_var->heightForWidth(tab->result_var->width()));
        EXPECT_GE(tab->numerals_var->height(),
                  tab->numerals_var->heightForWidth(tab->numerals_var->width()));
        // A button's text has two lines, the chord and its numeral. Only the chord is measured
        // here, with the button's own font, and it must fit in the button's width.
        for (QPushButton* button : tab->palette->buttons) {
            const QFontMetrics metrics(button->font());
            EXPECT_GE(button->width(),
                      metrics.horizontalAdvance(button->text().split('\n').first()))
                << button->text().toStdString();
        }
        EXPECT_GE(tab->loop_var->width(), tab->loop_var->sizeHint().width());
        EXPECT_GE(tab->chord_keyboard->height(), 40);
        // The place of the last chord is the one most likely to be pushed out when the line wraps,
        // so that one must lie wholly inside.
        const QRectF last = tab->result_var->chord_rect(chords - 1);
        EXPECT_TRUE(QRectF(tab->result_var->rect()).contains(last)) << chords;
    }
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(tab->chord_keyboard)
                     ->text(QAccessible::Name)
                     .isEmpty());
    // And it grows with the window.
    const int keyboard_height = tab->chord_keyboard->height();
    // Larger in both directions. The keyboard has to take some of the extra height and all but a
    // little of the width, so it must pass the 600 pixels that the window had before.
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
    // Near the bottom left corner, where the lowest white key lies whatever height the layout has
    // given the keyboard. It is held down while the window closes.
    QTest::mousePress(keys, Qt::LeftButton, {}, {5, keys->height() - 5});
    EXPECT_TRUE(window.close());
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 127), off(60, 127)}));
    // The last two calls in order: the note off is written first, and only then is the stream
    // closed. The other way round the note off could not be sent.
    EXPECT_EQ(std::vector<std::string>(pm().calls.end() - 2, pm().calls.end()),
              (std::vector<std::string>{"Pm_WriteShort 0", "Pm_Close 0"}));
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(MainAppTest, ClosingDuringPlaybackStopsItAndEndsTheKeysBeforeTheOutputCloses) {
    play_a_progression();
    window.notebook->setCurrentIndex(0);
    send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_D);
    EXPECT_TRUE(window.close());
    // Playback stops first, which ends the chord's 60, 64 and 67 at velocity 100, and the held
    // key's 64 at 127 comes after. Note 64 sounds from both, so it needs two note offs, one for
    // each.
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
    // The key goes to whichever widget has the focus, so this fails if the tab bar or a chooser
    // keeps it. The second time it has to come back after the chord tab has been shown.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    window.notebook->setCurrentIndex(1);
    window.notebook->setCurrentIndex(0);
    ASSERT_EQ(QApplication::focusWidget(), window.piano_tab->canvas);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_J);
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 127), off(60, 127), on(71, 127),
                                             off(71, 127)}));
}

TEST_F(MainAppTest, SwitchingToTheProgressionTabEndsHeldNotes) {
    send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_A);
    // The key is still down when the tab changes and will not be released on the keyboard, so the
    // change itself must end the note.
    window.notebook->setCurrentIndex(1);
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 127), off(60, 127)}));
}

// ---- choosing the output ----------------------------------------------------------------------

class OutputChooserTest : public MainAppTest {
protected:
    // The devices' ids are their places here, 0 to 4, and the two marked false are inputs. The
    // rows of the output list leave those out: rows 0, 1 and 2 are the ids 0, 3 and 4, and row 3
    // is the built-in synthesizer. So choose(1) opens device 3, and it is sent_to(3) that has its
    // messages. The last device fails with a host error when it is opened.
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
        // Alt+Down asks for the list, which may take a moment to appear; keys sent to it earlier
        // would be lost.
        QAbstractItemView* list = combo()->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }))
            << "the drop-down's list never opened";
        // One key press for each row between the current and the wanted, upwards or downwards. If
        // the wanted row is already the current one, no arrow is pressed and Return takes it as it
        // is.
        for (int row = list->currentIndex().row(); row != index; row += row < index ? 1 : -1) {
            QTest::keyClick(list, row < index ? Qt::Key_Down : Qt::Key_Up);
        }
        QTest::keyClick(list, Qt::Key_Return);
    }
    // The value a screen reader would speak for the list, which has to follow the output really in
    // use.
    QString announced() {
        return QAccessible::queryAccessibleInterface(combo())->text(QAccessible::Value);
    }
    void hold_c() { send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_A); }
};

TEST_F(OutputChooserTest, ListsEveryOutputAndShowsTheOneInUseOnBothTabs) {
    QStringList names;
    for (int i = 0; i < combo()->count(); ++i) {
        names << combo()->itemText(i);
    }
    // The empty text is the line that separates the outputs from the entry for searching, so that
    // entry is always the last row. The two input devices are missing from the list.
    EXPECT_EQ(names, (QStringList{"Midi Through Port-0", "FLUID Synth (4242)", "Unplugged",
                                  "内蔵シンセサイザー", "", "MIDIデバイスを再検索"}));
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
    EXPECT_EQ(announced(), "Midi Through Port-0");
    EXPECT_FALSE(combo()->isEditable());
    EXPECT_EQ(window.notebook->cornerWidget(Qt::TopRightCorner), window.output_chooser);
    window.notebook->setCurrentIndex(1);
    EXPECT_TRUE(combo()->isVisible());
}

TEST_F(OutputChooserTest, SwitchingOpensTheNewWithTheProgramFirstThenEndsHeldNotesAndClosesTheOld) {
    window.piano_tab->inst_combo->setCurrentText("オルガン");
    hold_c();
    pm().calls.clear();
    // Calls the chooser itself and not this fixture's choose(), which would take the focus to the
    // list. Losing the focus would end the held note before the switch, and the order below could
    // not be seen.
    window.output_chooser->choose(1);  // the keyboard keeps the focus and the key stays held
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), program(16), on(60, 127), off(60, 127)}));
    EXPECT_EQ(sent_to(3), (std::vector<Sent>{program(16)}));
    // Should the new one not open, the old one plays on with the key still held.
    EXPECT_EQ(pm().calls, (std::vector<std::string>{"Pm_OpenOutput 3", "Pm_WriteShort 3",
                                                    "Pm_WriteShort 0", "Pm_Close 0"}));
    EXPECT_EQ(combo()->currentText(), "FLUID Synth (4242)");
    EXPECT_EQ(announced(), "FLUID Synth (4242)");
    // The switch has ended the first C, so the same key sounds again, now on the new output.
    hold_c();
    EXPECT_EQ(sent_to(3).back(), on(60, 127));
    EXPECT_EQ(pm().open_streams, 1);
}

TEST_F(OutputChooserTest, TheDropDownSwitchesByKeysAndGivesTheKeysBackToTheKeyboard) {
    choose(1);
    choose(0);
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
    EXPECT_EQ(sent_to(3), (std::vector<Sent>{program(0)}));
    // Device 0 has been opened twice, and its record goes on over both: one program for each
    // opening. After each switch one stream alone is left open.
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), program(0)}));
    EXPECT_EQ(pm().open_streams, 1);
    EXPECT_EQ(QApplication::focusWidget(), window.piano_tab->canvas);
}

TEST_F(OutputChooserTest, AnOutputThatWillNotOpenLeavesTheOldOneInUse) {
    // The reason PortMidi gives for a host error, which the box must quote in place of a general
    // text. Row 2 is the device that fails to open.
    pm().host_error = "ALSA: no such port";
    choose(2);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::error);
    EXPECT_EQ(dialogs.shown[0].title, "MIDIエラー");
    EXPECT_EQ(dialogs.shown[0].text,
              "MIDI出力「Unplugged」を開けませんでした。\n理由: ALSA: no such port\n\n"
              "引き続き「Midi Through Port-0」を使います。");
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
    hold_c();
    EXPECT_EQ(sent_to(0).back(), on(60, 127));
    // Still the one stream of device 0: the failed attempt has neither closed the old output nor
    // left a half-opened one behind.
    EXPECT_EQ(pm().open_streams, 1);
}

TEST_F(OutputChooserTest, TheSynthesizerLoadsInTheBackgroundAndTakesTheInstrumentChosenMeanwhile) {
    // The promise holds the loading where it is until the test lets go, so what happens meanwhile
    // can be checked without depending on time. The wait inside ends after ten seconds in any
    // case, so that a test that fails early does not hang the loading thread.
    std::promise<void> loaded;
    std::shared_future<void> gate = loaded.get_future().share();
    open_synth = [this, gate](int program) {
        gate.wait_for(std::chrono::seconds(10));  // still loading
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    choose(3);
    EXPECT_TRUE(window.output_chooser->loading());
    // The list cannot be used while loading, so a second choice cannot be made before the first is
    // settled. It already shows the synthesizer, though device 0 is still the one that plays.
    EXPECT_FALSE(combo()->isEnabled());
    EXPECT_EQ(combo()->currentText(), "内蔵シンセサイザー");
    window.piano_tab->inst_combo->setCurrentText("フルート");  // still sounds on device 0
    loaded.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";

    EXPECT_TRUE(combo()->isEnabled());
    EXPECT_EQ(window.output_chooser->in_use(), 3u);
    // The synthesizer was opened with program 0, the instrument at the time of choosing, and had
    // to be told of the flute, 73, when it took over. Device 0 got the same change as it happened,
    // since it was still in use.
    EXPECT_EQ(synth_sound.sent, (std::vector<Sent>{program(0), program(73)}));
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), program(73)}));
    EXPECT_EQ(pm().calls.back(), "Pm_Close 0");
    hold_c();
    EXPECT_EQ(synth_sound.sent.back(), on(60, 127));
}

TEST_F(OutputChooserTest, ASynthesizerThatCannotPlayIsReportedAndTheOldOutputStays) {
    // Thrown where the synthesizer is loaded, so the error has to be carried to the window's
    // thread before it can be shown. The stream of device 0 stays open throughout.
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
    const std::vector<Sent> old = sent_to(0);
    // The chord's three note offs are the last thing the old output gets. Had playback been left
    // running, the chord would have been cut off or its end sent to the new output, which here
    // receives its program alone.
    EXPECT_EQ(std::vector<Sent>(old.end() - 3, old.end()),
              (std::vector<Sent>{off(60, 100), off(64, 100), off(67, 100)}));
    EXPECT_EQ(sent_to(3), (std::vector<Sent>{program(0)}));
}

// A synthesizer whose audio output the test can stop, from another thread, as a watchdog would.
class StoppableSynth final : public doubles::RecordingOutput {
public:
    using RecordingOutput::RecordingOutput;
    // The lock is needed because the window sets the handler from its own thread while
    // stop_sounding() reads it from another.
    void watch(midi::FailureHandler on_failure) override {
        const std::lock_guard lock(mutex_);
        on_failure_ = std::move(on_failure);
    }
    void stop_sounding() {
        // The thread is a temporary, and a jthread joins when it is destroyed, at the end of this
        // statement. So the report comes from another thread, yet has been made by the time this
        // returns. The handler is called with the lock held and must therefore not come back to
        // watch() or watcher(), which would wait for ever.
        std::jthread([this] {
            const std::lock_guard lock(mutex_);
            if (on_failure_) {
                on_failure_("the audio output stopped");
            }
        });
    }
    // Returns a copy, which can still be called after this synthesizer is gone.
    midi::FailureHandler watcher() {
        const std::lock_guard lock(mutex_);
        return on_failure_;
    }

private:
    std::mutex mutex_;
    midi::FailureHandler on_failure_;
};

TEST_F(OutputChooserTest, AnOutputThatStopsSoundingIsToldOnceAndCanBeChosenAgain) {
    std::vector<StoppableSynth*> synths;
    open_synth = [&](int program) {
        auto synth = std::make_unique<StoppableSynth>(synth_sound);
        synth->set_instrument(program);
        // A plain pointer to what the window will own. It is good only while that output is in
        // use: switching away destroys the synthesizer, and after that only the number of pointers
        // may be looked at.
        synths.push_back(synth.get());
        return synth;
    };
    choose(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    ASSERT_EQ(synths.size(), 1u);
    dialogs.choice_answers = {1};  // 閉じる
    // Reported twice before the window has run its event loop. Both reports are waiting when it
    // does, and the second must not bring up a second box.
    synths[0]->stop_sounding();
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
    std::jthread([&] { old_watcher("the audio output stopped"); });  // a report late in coming
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // The earlier choice of the same row opened a new synthesizer because the old one had stopped.
    // Now that it sounds, the same choice must open none, so the count stays at 2.
    choose(3);  // in use and sounding: nothing to do
    EXPECT_EQ(synths.size(), 2u);
}

// ---- MIDI input and searching for devices ------------------------------------------------------

class InputTest : public MainAppTest {
protected:
    // Device ids: 0 and 2 are outputs, 1 and 3 inputs.
    InputTest() : MainAppTest({{"Synth A"}, {"Keyboard", false}, {"Synth B"}, {"Pads", false}}) {}
    QComboBox* inputs() { return window.input_chooser->input_combo; }
    QComboBox* outputs_combo() { return window.output_chooser->output_combo; }
    QStringList items(QComboBox* combo) {
        QStringList names;
        for (int i = 0; i < combo->count(); ++i) {
            names << combo->itemText(i);
        }
        return names;
    }
    // Plays messages on input device `device` and waits until the output device `to` has been
    // sent `count` messages in all, and the window has heard of them.
    void play(int device, const std::vector<fake_portmidi::Bytes>& messages, int to,
              std::size_t count) {
        // The messages are read and passed on by another thread, so the call returns before they
        // arrive. The count is of all messages the device has had since the test began, the
        // program sent at opening included: after one program, three notes make 4.
        fake_portmidi::deliver(device, messages);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent_to(to).size() >= count; }))
            << sent_to(to).size() << " of " << count;
        // The window was told before the last message was sent: its report is queued.
        QCoreApplication::processEvents();
    }
    std::vector<int> lit() { return window.piano_tab->canvas->lit_notes(); }
    QString name() { return window.piano_tab->chord_name_var->text(); }
};

TEST_F(InputTest, ListsNoneThenTheInputsAndOpensNothingUntilTheUserChooses) {
    EXPECT_EQ(items(inputs()),
              (QStringList{"なし", "Keyboard", "Pads", "", "MIDIデバイスを再検索"}));
    EXPECT_EQ(inputs()->currentText(), "なし");
    EXPECT_EQ(window.input_chooser->in_use(), std::nullopt);
    const std::vector<std::string> calls = fake_portmidi::calls();
    // PortMidi's calls are looked through for an input being opened. The window may list the
    // inputs but must leave them closed until one is chosen.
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
    // One pixel of tolerance, since a window of even width has no pixel exactly in its middle. The
    // input on the left and the chord's name on the right must not push the instrument aside.
    EXPECT_NEAR(instrument.center().x(), window.width() / 2, 1);
    EXPECT_LT(in_window(inputs()).right(), instrument.left());
    EXPECT_LT(in_window(window.piano_tab->chord_name_var).bottom(),
              in_window(window.piano_tab->canvas).top());
    EXPECT_LT(in_window(window.piano_tab->inst_combo).right(),
              in_window(window.piano_tab->chord_name_var).left());
    const QTabBar* tabs = window.notebook->tabBar();
    // The second tab's right edge is relative to the tab bar, so the bar's own left edge in the
    // window is added before it is compared with the chooser.
    EXPECT_LT(in_window(const_cast<QTabBar*>(tabs)).left() + tabs->tabRect(1).right(),
              in_window(window.output_chooser).left());
    EXPECT_LE(in_window(window.output_chooser).right(), window.width());
}

TEST_F(InputTest, AnInputPlaysThroughTheOutputInUseAndTheKeysAndTheNameFollow) {
    choose_row(inputs(), 1);  // Keyboard
    // The chooser counts the inputs alone, from 0, while row 0 of its list is the entry for none.
    // Row 1 is therefore input 0, which is PortMidi's device 1.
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
    // lit() tells of the notes from the input, so the A# held on screen is not among them. The
    // name is made from both: C E G with A# reads as C7.
    EXPECT_EQ(lit(), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(name(), "C7");
    send_key(window.piano_tab->canvas, QEvent::KeyRelease, Qt::Key_U);
    // Note offs, and a note on at velocity 0, which is one.
    play(1, {{0x82, 60, 0}, {0x92, 64, 0}, {0x80, 67, 33}, {0x80, 48, 0}}, 0, 11);
    const std::vector<Sent> sent = sent_to(0);
    // A note on at velocity 0 has no release velocity of its own, so 64 is sent for it. The others
    // pass on what the device gave: 0, 33 and 0.
    EXPECT_EQ(std::vector<Sent>(sent.end() - 4, sent.end()),
              (std::vector<Sent>{off(60, 0), off(64, 64), off(67, 33), off(48, 0)}));
    EXPECT_EQ(lit(), std::vector<int>{});
    EXPECT_EQ(name(), "");
}

TEST_F(InputTest, WithThePedalDownTheKeysAndTheNameFollowTheNotesStillSounding) {
    choose_row(inputs(), 1);
    // Six messages in all: the program, the pedal, two note ons and two note offs. The note offs
    // are sent on at once, and it is the pedal that keeps the notes sounding, so the keys and the
    // name must go on showing them.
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
    // The switch ends the input's note with the usual velocity of 64 and lifts the pedal, both on
    // the device where they were made.
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(60, 90), doubles::control(64, 100),
                                             off(60, 64), doubles::control(64, 0)}));
    EXPECT_EQ(pm().open_streams, 2);  // the input stays open, on the new output
    QCoreApplication::processEvents();
    EXPECT_EQ(lit(), std::vector<int>{});
    // Two messages on Synth B: its program and the D. The C now released was ended on Synth A, and
    // a note off for it here would be for a note this device never had.
    play(1, {{0x80, 60, 0}, {0x90, 62, 90}}, 2, 2);  // the released key sends nothing
    EXPECT_EQ(sent_to(2), (std::vector<Sent>{program(0), on(62, 90)}));

    choose_row(inputs(), 2);  // Pads: the Keyboard's D ends first
    EXPECT_EQ(sent_to(2).back(), off(62, 64));
    play(3, {{0x90, 72, 50}}, 2, 4);
    EXPECT_EQ(name(), "C5");
    EXPECT_TRUE(window.close());
    const std::vector<std::string> calls = fake_portmidi::calls();
    // The input is closed first, so that no new note can arrive; then its held note is ended, and
    // the output is closed last.
    EXPECT_EQ(sent_to(2).back(), off(72, 64));
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"Pm_Close 3", "Pm_WriteShort 2", "Pm_Close 2"}));
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(InputTest, AnInputThatGoesAwayIsToldOnceAndNoNoteIsLeftSounding) {
    choose_row(inputs(), 1);
    play(1, {{0x90, 60, 90}, {0x90, 67, 90}}, 0, 3);
    // The reading thread finds the device gone and tells the window. The output must then get the
    // note offs that the device can no longer send.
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
    // Only the output is left open, so the input's stream has been closed and not merely
    // forgotten.
    EXPECT_EQ(pm().open_streams, 1);
    EXPECT_EQ(lit(), std::vector<int>{});
}

// Polls, ten seconds at most, for what another thread does while this one is busy in a call.
bool eventually(const std::function<bool()>& done) {
    // Measured on the real clock and without running the event loop, unlike QTest::qWaitFor. That
    // is what it is for: what other threads have queued for the window stays queued while a test
    // waits here.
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
    // Set from the reading thread and read from this one, hence atomic.
    std::atomic<bool> told{false};
    for (ui::Mailbox* mailbox : window.findChildren<ui::Mailbox*>()) {
        // A direct connection runs in the thread that posts, so the flag is set at the moment the
        // report is made. A queued one would need this thread's event loop, which would deliver
        // the report itself and spoil the order that the test is about.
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
    // Counts each note up and down, so a note struck twice needs two note offs. Going below zero
    // means a note off for something that was not struck on this device, which is reported at
    // once. The pedal is controller 64, down from a value of 64 upwards, and only its last
    // position matters.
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
    // The function refers to things of this test and has done its work, so later openings no
    // longer call it.
    while_opening = nullptr;
    play(1, {{0x80, 62, 0}, {0xB0, 64, 0}}, 2, 2);  // D comes up, and the pedal
    EXPECT_EQ(sent_to(0), (std::vector<Sent>{program(0), on(62, 90), doubles::control(64, 127),
                                             off(62, 64), doubles::control(64, 0)}));
    EXPECT_EQ(left_sounding(sent_to(0)), std::nullopt);
    EXPECT_EQ(left_sounding(sent_to(2)), std::nullopt) << ::testing::PrintToString(sent_to(2));
    // Synth B gets its program and the pedal's release. The note off for D is held back, because D
    // was ended on Synth A, while a pedal that goes up does no harm to an output where it was not
    // down.
    EXPECT_EQ(sent_to(2), (std::vector<Sent>{program(0), doubles::control(64, 0)}));
}

TEST_F(InputTest, ClosingTheInputResetsTheControllersItMovedAndTheInstrument) {
    window.piano_tab->inst_combo->setCurrentText("フルート");
    choose_row(inputs(), 1);
    // The volume fader down to nothing and the modulation wheel bent.
    play(1, {{0xB0, 7, 0}, {0xB0, 1, 100}}, 0, 4);
    choose_row(inputs(), 0);  // なし
    const std::vector<Sent> sent = sent_to(0);
    // Six messages put the channel back: 121 resets the controllers, 7 and 10 return volume and
    // pan to 100 and the middle, 0 and 32 select the first bank, and the program is sent again
    // after the bank. The volume needs its own message, since a reset by 121 leaves it as it is;
    // without it the piano would stay silent.
    EXPECT_EQ(std::vector<Sent>(sent.end() - 6, sent.end()),
              (std::vector<Sent>{doubles::control(121, 0), doubles::control(7, 100),
                                 doubles::control(10, 64), doubles::control(0, 0),
                                 doubles::control(32, 0), program(73)}));
}

TEST_F(InputTest, MessagesLostToAFullBufferEndTheInputsNotesAndLiftThePedal) {
    choose_row(inputs(), 1);
    play(1, {{0xB0, 64, 127}, {0x90, 60, 90}, {0x90, 64, 90}}, 0, 4);
    fake_portmidi::overflow(1);  // E's note off was among what was lost
    // The note off for C comes after the overflow has already ended that note, so it sends nothing
    // more. G is new and sounds as usual.
    fake_portmidi::deliver(1, {{0x80, 60, 0}, {0x90, 67, 70}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent_to(0).size() >= 8; }))
        << "the input's messages never all reached the output";
    QCoreApplication::processEvents();
    // After the loss it is not known which keys are still down, so both notes are ended and the
    // pedal lifted, all before the first message that follows. Eight messages in all, with G the
    // only one still sounding.
    EXPECT_EQ(sent_to(0),
              (std::vector<Sent>{program(0), doubles::control(64, 127), on(60, 90), on(64, 90),
                                 off(60, 64), off(64, 64), doubles::control(64, 0), on(67, 70)}));
    EXPECT_EQ(lit(), std::vector<int>{67});
}

TEST_F(InputTest, DestroyingTheWindowClosesTheInputThenEndsItsNotesThenClosesTheOutput) {
    // The fixture's window gives up its input and output first, so that the calls recorded further
    // down are those of the new window alone.
    window.close();
    auto app = std::make_unique<ui::MainApp>(player, outputs, dialogs, random, clock);
    // The output that is replaced comes back from the call, and the cast says that it is dropped
    // here on purpose. The chooser then has to be told what is in use, as the output was not
    // chosen through it.
    static_cast<void>(player.replace(portmidi->open_output(0, 0)));
    app->output_chooser->set_in_use(0);
    app->input_chooser->choose(0);
    play(1, {{0x90, 60, 90}}, 0, sent_to(0).size() + 1);
    pm().calls.clear();
    app.reset();  // never closed: the program's end, or a test's
    // The same order as when a window is closed: the input, the note it held, and then the output.
    // The destructor must do this by itself.
    EXPECT_EQ(pm().calls,
              (std::vector<std::string>{"Pm_Close 1", "Pm_WriteShort 0", "Pm_Close 0"}));
    EXPECT_EQ(sent_to(0).back(), off(60, 64));
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(InputTest, AWindowClosedDuringABoxOfTheSearchOpensAndShowsNothingMore) {
    choose_row(outputs_combo(), 1);  // Synth B
    choose_row(inputs(), 2);         // Pads
    std::atomic<int> synths_opened{0};
    open_synth = [&](int program) {
        ++synths_opened;
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    // Both gone: two boxes would follow, and the synthesizer would take Synth B's place.
    pm().on_initialise = [](fake_portmidi::State& state) { state.devices = {{"Synth A"}}; };
    // Closes the window from within the first box, while the search is still waiting for that box
    // to return. When it does, the search must notice and stop: no second box for the input, and
    // no synthesizer loaded.
    dialogs.while_shown = [&](const doubles::Shown&) { window.close(); };  // a quit signal
    choose_row(inputs(), inputs()->count() - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_FALSE(window.output_chooser->loading());
    EXPECT_EQ(synths_opened, 0);
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(InputTest, ADeviceFoundAgainThatWillNotOpenIsToldInOneBox) {
    choose_row(outputs_combo(), 1);  // Synth B
    // Synth B is still listed, but now fails when it is opened. The failure and the change to the
    // synthesizer belong in one message, though they happen one after the other.
    pm().on_initialise = [](fake_portmidi::State& state) {
        state.devices = {{"Synth A"}, {"Synth B", true, "ALSA", pmHostError}};
        state.host_error = "ALSA: device busy";
    };
    choose_row(outputs_combo(), outputs_combo()->count() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "MIDI出力「Synth B」を開けませんでした。\n理由: ALSA: device busy\n\n"
              "代わりに内蔵シンセサイザーを使います。");
    EXPECT_EQ(outputs_combo()->currentText(), "内蔵シンセサイザー");
}

TEST_F(InputTest, SearchingAgainWaitsWhileTheSynthesizerLoads) {
    std::promise<void> loaded;
    std::shared_future<void> gate = loaded.get_future().share();
    open_synth = [this, gate](int program) {
        gate.wait_for(std::chrono::seconds(10));
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    choose_row(outputs_combo(), 2);  // the synthesizer, loading
    const auto search_enabled = [&] {
        // The search is the last row. Whether it is greyed is a flag of that item and not of the
        // list, since the inputs themselves can still be chosen.
        return (inputs()->model()->flags(inputs()->model()->index(inputs()->count() - 1, 0)) &
                Qt::ItemIsEnabled) != 0;
    };
    EXPECT_FALSE(search_enabled());
    EXPECT_FALSE(outputs_combo()->isEnabled());
    pm().calls.clear();
    // Called directly to pass by the greyed entry. It must do nothing itself while loading, which
    // the empty list of PortMidi's calls shows.
    window.search_devices();  // as the entry would, were it not greyed
    EXPECT_TRUE(pm().calls.empty());
    loaded.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    EXPECT_TRUE(search_enabled());
}

TEST_F(InputTest, SearchingAgainFindsWhatWasPluggedInAndOpensAgainWhatWasInUse) {
    choose_row(outputs_combo(), 1);  // Synth B, device 2
    choose_row(inputs(), 2);         // Pads, device 3
    window.piano_tab->inst_combo->setCurrentText("オルガン");
    // Three messages on Synth B: its program at opening, the organ, and the note, which is still
    // held when the search begins.
    play(3, {{0x90, 60, 90}}, 2, 3);
    // Plugged in while PortMidi is terminated: it lists them when initialised again, with
    // other numbers for the devices there were.
    pm().on_initialise = [](fake_portmidi::State& state) {
        state.devices = {{"New Keys", false}, {"Synth A"},     {"Keyboard", false},
                         {"Synth B"},         {"Pads", false}, {"New Synth"}};
    };
    pm().calls.clear();
    choose_row(inputs(), inputs()->count() - 1);  // 「MIDIデバイスを再検索」
    EXPECT_EQ(items(inputs()),
              (QStringList{"なし", "New Keys", "Keyboard", "Pads", "", "MIDIデバイスを再検索"}));
    EXPECT_EQ(items(outputs_combo()),
              (QStringList{"Synth A", "Synth B", "New Synth", "内蔵シンセサイザー", "",
                           "MIDIデバイスを再検索"}));
    EXPECT_EQ(outputs_combo()->currentText(), "Synth B");
    EXPECT_EQ(inputs()->currentText(), "Pads");
    // The held note ended on the output that played it; every stream closed before PortMidi
    // was terminated; the output opened again with the instrument first, then the input.
    EXPECT_EQ(fake_portmidi::written_to(2).back(), (fake_portmidi::Bytes{0x80, 60, 64}));
    const std::vector<std::string> calls = fake_portmidi::calls();
    // The place of the first such call in the list, for comparing the order of two calls. The list
    // was emptied just before the search, so the calls from setting up do not count.
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("Pm_Close 3"), at("Pm_Terminate"));
    EXPECT_LT(at("Pm_Close 2"), at("Pm_Terminate"));
    EXPECT_LT(at("Pm_Terminate"), at("Pm_Initialize"));
    EXPECT_LT(at("Pm_Initialize"), at("Pm_OpenOutput 3"));
    // The very next call after opening is a write, and the first bytes written are C0 10: a change
    // to program 16, the organ chosen earlier.
    EXPECT_EQ(calls[static_cast<std::size_t>(at("Pm_OpenOutput 3")) + 1], "Pm_WriteShort 3");
    EXPECT_EQ(fake_portmidi::written_to(3).front(), (fake_portmidi::Bytes{0xC0, 16, 0}));
    EXPECT_LT(at("Pm_OpenOutput 3"), at("Pm_OpenInput 4"));
    EXPECT_TRUE(dialogs.shown.empty());
    play(4, {{0x90, 64, 90}}, 3, 2);  // Pads plays through Synth B again
    EXPECT_EQ(sent_to(3).back(), on(64, 90));

    // Unplugged meanwhile: the user is told, the output goes to the built-in synthesizer, the
    // input to 「なし」.
    pm().on_initialise = [](fake_portmidi::State& state) { state.devices = {{"Synth A"}}; };
    // The same entry, this time from the outputs' list, where it is also the last row. The
    // synthesizer loads in the background, so its end is waited for before the boxes and the lists
    // are compared.
    choose_row(outputs_combo(), outputs_combo()->count() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text,
              "MIDI出力「Synth B」が見つかりません。\n\n"
              "代わりに内蔵シンセサイザーを使います。");
    EXPECT_EQ(dialogs.shown[1].text,
              "MIDI入力「Pads」が見つかりません。\n\n入力は「なし」にしました。");
    EXPECT_EQ(outputs_combo()->currentText(), "内蔵シンセサイザー");
    EXPECT_EQ(inputs()->currentText(), "なし");
    // The instrument chosen long before is kept through both searches: the synthesizer starts with
    // 16 and not with the piano.
    EXPECT_EQ(synth_sound.sent, (std::vector<Sent>{program(16)}));
    EXPECT_EQ(pm().open_streams, 0);
}

class StartingOnTheSynth : public OutputChooserTest {
protected:
    // Leaves out the fixture's usual start, which puts device 0 in use. These tests begin with no
    // output at all, as the window does when device 0 is silent.
    void SetUp() override {}  // nothing in use yet
};

TEST_F(StartingOnTheSynth, TheSynthesizerTakesOverOnceLoaded) {
    // Takes the program to start with and the reason why device 0 was passed over. The reason does
    // not have to be shown when the synthesizer loads, and the empty list of boxes below checks
    // that.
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
    // Shared, so that the function given to the window can be copied along with it. The test lets
    // go only after the window has closed.
    std::shared_future<void> gate = loaded.get_future().share();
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
    // The synthesizer is finished and destroyed on another thread after the window has gone, so
    // the wait is on the recording itself: two messages, its program and its closing.
    ASSERT_TRUE(synth_sound.wait_until([](const std::vector<Sent>& sent) {
        return sent.size() == 2;
    })) << "the synthesizer that finished loading after the window closed was never closed";
    QCoreApplication::processEvents();  // its report, had it not been abandoned
    // The recording is also written by the loading thread, so it is read under its lock here.
    const std::lock_guard lock(synth_sound.mutex);
    EXPECT_EQ(synth_sound.sent, (std::vector<Sent>{program(0), doubles::closed()}));
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(StartingOnTheSynth, DeviceZeroIsUsedAfterAllWhenTheSynthesizerCannotPlayAndTheUserIsTold) {
    open_synth = [](int) -> std::unique_ptr<midi::Output> {
        throw audio::SynthError(audio::SynthError::Kind::audio_output, "no sound card");
    };
    // Answers the box with its first button, which is to choose an output, so the list must stand
    // open afterwards.
    dialogs.choice_answers = {0};  // 出力を選ぶ
    window.output_chooser->start_on_synth(0, "device 0 is silent");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    EXPECT_EQ(combo()->currentText(), "Midi Through Port-0");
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
    // Closes the list again, so that no popup is left open when the window is destroyed.
    combo()->hidePopup();
}

// ---- no note is ever left sounding ------------------------------------------------------------

// Drives the window with long random runs of everything a user can do to the keyboard and to
// playback, then closes it. Every note on must be ended by exactly one note off before the output
// closes, the keys drawn down must be exactly the keyboard's notes sounding, and a chord may only
// sound while playback is on.
class StuckNotes : public MainAppTest {
protected:
    // Device 0 is an output and device 1 an input. The input is the one that play_input() uses;
    // the output is replaced by a recording for each sequence.
    StuckNotes() : MainAppTest({{"Fake Synth"}, {"Fake Keys", false}}) {}
    void SetUp() override {
        MainAppTest::SetUp();
        window.close();  // each sequence has a window of its own, which opens nothing once closed
        open_window();
    }
    void open_window() {
        // The old window goes before the new one is made, as both use the same player, and the old
        // one still ends its notes and closes its input when it is destroyed.
        app.reset();
        app = std::make_unique<ui::MainApp>(player, outputs, dialogs, random, clock);
        app->chord_tab->generate_progression();
        // Emptied before the recording output is put in, so each sequence is judged by its own
        // messages. The progression is generated earlier, so that play and the clicks on chords
        // have something to work with from the first step.
        out.sent.clear();
        static_cast<void>(player.replace(std::make_unique<doubles::RecordingOutput>(out)));
        app->output_chooser->set_in_use(0);
        app->show();
        app->resize(600, 500);
        QApplication::processEvents();
        app->input_chooser->choose(0);
    }

    ui::PianoKeyboard* keys() { return app->piano_tab->canvas; }
    ui::ChordProgressionTab* chords() { return app->chord_tab; }

    QPoint random_point(std::mt19937& r) {
        // Up to 60 pixels beyond each edge, so that presses and releases also fall outside the
        // keyboard.
        std::uniform_int_distribution<int> x(-60, keys()->width() + 60);
        std::uniform_int_distribution<int> y(-60, keys()->height() + 60);
        QPoint p(x(r), y(r));
        return p.isNull() ? QPoint(1, 1) : p;  // QTest reads (0, 0) as "the centre"
    }

    void key(QEvent::Type type, int code, bool repeat) { send_key(keys(), type, code, repeat); }

    // The play button, and waiting until the first chord sounds when it starts playback.
    void press_play() {
        // With every chord deleted, there is nothing to play: a warning instead.
        const bool starting = !chords()->playing() && chords()->result_var->chord_count() > 0;
        // Read before the click, as in the other helpers: the first chord has begun when there is
        // one deadline more. A click that stops playback, or that only brings a warning, adds none
        // and is not waited for.
        const std::size_t waits = clock.deadlines().size();
        chords()->play_button->click();
        if (starting) {
            ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        }
    }
    // One beat on (90 BPM), and waiting until the next chord sounds or playback has ended.
    void next_beat() {
        const std::size_t waits = clock.deadlines().size();
        clock.advance(std::chrono::milliseconds(666));
        // Two ways for the beat to end, a new deadline or no sound at all. When nothing was
        // playing, the second is true at once and the step simply passes.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return clock.deadlines().size() > waits || !chords()->sounding();
        })) << "after a beat, neither the next chord began nor playback ended";
    }
    // A chord of the line played, as a click does: alone, or playback going on from it.
    void play_chord(int index) {
        const std::size_t waits = clock.deadlines().size();
        chords()->play_chord(index);
        // The line may have become shorter than the index through earlier deletions. Such a call
        // plays nothing, so waiting for a chord would fail.
        if (index < chords()->result_var->chord_count()) {
            ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        }
    }
    // Changes the progression as `change` does. A chord written (`writes`) while the progression
    // is not playing sounds alone, and is waited for.
    [[nodiscard]] std::optional<std::string> edit(const std::function<void()>& change,
                                                  bool writes = false) {
        // Read before the change, since a chord written begins to sound during it. A change that
        // writes nothing, such as a deletion or a transposition, is not waited for; its reports
        // are delivered before the state is checked.
        const std::size_t waits = clock.deadlines().size();
        // Only a chord added to a full line is refused; any other sounds, the same chord again too.
        const int count = chords()->result_var->chord_count();
        const bool fits = chords()->result_var->selected().value_or(count) < count ||
                          count < static_cast<int>(theory::MAX_CHORDS);
        const bool alone = writes && fits && !chords()->playing();
        change();
        if (alone && !clock.wait_for_sleepers(waits + 1)) {
            return "the chord written never sounded";
        }
        QCoreApplication::sendPostedEvents();
        return std::nullopt;
    }

    // Plays on the MIDI keyboard, and waits until the window has dealt with it: a volume change
    // follows, and when it reaches the output everything before it has.
    void play_input(std::vector<fake_portmidi::Bytes> messages) {
        // The marker is a volume change whose value differs from the one before, counting up to
        // 127 and starting again at 0. The search begins at the messages already there, so an
        // older marker of the same value is not taken for this one.
        messages.push_back({0xB0, 7, static_cast<std::uint8_t>(++marks % 128)});
        const doubles::Sent mark = doubles::control(7, marks % 128);
        const std::size_t seen = out.sent.size();
        fake_portmidi::deliver(1, messages);
        ASSERT_TRUE(out.wait_until([&](const std::vector<Sent>& sent) {
            return std::find(sent.begin() + static_cast<long>(seen), sent.end(), mark) !=
                   sent.end();
        }));
        QCoreApplication::processEvents();  // the window's report of what sounds
    }

    // What the user holds at the moment: the mouse button and the letters pressed, and on the
    // MIDI keyboard the keys down, the pedal, and the notes it holds.
    bool mouse_held = false;
    // Kept as sets, so a letter pressed twice counts once, as the keyboard sounds it once.
    std::set<int> letters_held;
    std::set<int> input_held, input_sustained;
    bool pedal_down = false;
    int marks = 0;
    doubles::Recording out;
    // Declared after the recording and therefore destroyed before it: a window that closes its
    // output at the end still has a place to record that.
    std::unique_ptr<ui::MainApp> app;

    // Checks the messages so far; returns a description of the first fault, or nothing. The
    // keyboard plays at velocity 127 and playback at 100, so each is followed on its own.
    std::optional<std::string> fault() const {
        // What the window shows is checked once it has heard of what playback and the input did.
        QCoreApplication::sendPostedEvents();
        // The keyboard plays at velocity 127, playback at 100, the MIDI keyboard at 80 and ends
        // its notes at 0 or 64.
        std::array<int, 128> keyboard{}, chord{}, input{};
        for (const Sent& s : out.sent) {
            if (s.kind != doubles::Kind::on && s.kind != doubles::Kind::off) {
                continue;
            }
            // The velocity tells who sent a note: 127 is the keyboard, 100 playback, and anything
            // else the input, which strikes at 80 and ends at 0 or 64. This is why a note off must
            // carry the velocity of its source; with another one it would be counted against the
            // wrong table.
            auto& sounding = s.data2 == ui::KEYBOARD_VELOCITY  ? keyboard
                             : s.data2 == midi::CHORD_VELOCITY ? chord
                                                               : input;
            // The count before the message must be 0 for a note on and 1 for a note off, and it is
            // changed in the same expression. For one source, 60 on and 60 on again is a fault,
            // while 60 from the keyboard and 60 from a chord may overlap.
            if (s.kind == doubles::Kind::on && sounding[s.data1]++ != 0) {
                return "note " + std::to_string(s.data1) + " struck while sounding";
            }
            if (s.kind == doubles::Kind::off && sounding[s.data1]-- != 1) {
                return "note off " + std::to_string(s.data1) + " without its note on";
            }
        }
        const ui::KeyboardLayout& layout = app->piano_tab->canvas->layout();
        for (ui::KeyId id = 0; id < layout.key_count(); ++id) {
            // Compared both ways: a key drawn down without its note, and a note sounding with its
            // key drawn up, are equally wrong.
            if (keyboard[static_cast<std::size_t>(layout.key_id_to_note(id))] !=
                (app->piano_tab->canvas->is_down(id) ? 1 : 0)) {
                return "key " + std::to_string(id) + " drawn unlike its sound";
            }
        }
        const auto count = [](const std::array<int, 128>& notes) {
            return static_cast<int>(
                std::count_if(notes.begin(), notes.end(), [](int n) { return n > 0; }));
        };
        // A note only sounds while something the user holds started it.
        if (count(keyboard) > (mouse_held ? 1 : 0) + static_cast<int>(letters_held.size())) {
            return std::to_string(count(keyboard)) + " notes sounding with nothing held";
        }
        // At most five notes when a chord is sounding, and none otherwise.
        if (count(chord) > (app->chord_tab->sounding() ? 5 : 0)) {
            return std::to_string(count(chord)) + " chord notes sounding";
        }
        // The MIDI keyboard's notes go off as its keys come up, the pedal or not; the piano
        // lights, and the name counts, those the pedal still holds too.
        std::set<int> input_on;
        for (int note = 0; note < 128; ++note) {
            if (input[static_cast<std::size_t>(note)] > 0) {
                input_on.insert(note);
            }
        }
        // Here the two must be equal. The input's notes are not ended by the keyboard's loss of
        // focus, and the steps follow each of its keys exactly.
        if (input_on != input_held) {
            return std::to_string(input_on.size()) + " input notes on for " +
                   std::to_string(input_held.size()) + " keys down";
        }
        std::set<int> input_sounding = input_held;
        input_sounding.insert(input_sustained.begin(), input_sustained.end());
        std::vector<int> lit_expected;
        for (int note : input_sounding) {
            // Only the twelve notes of the piano can light. The input plays from 55 to 76, so
            // notes fall on both sides of it. The set is in rising order, and so is the list
            // compared with it.
            if (note >= ui::BASE_NOTE && note < ui::BASE_NOTE + 12) {
                lit_expected.push_back(note);
            }
        }
        if (app->piano_tab->canvas->lit_notes() != lit_expected) {
            return std::string("the piano lights other input notes than sound");
        }
        std::vector<int> all(input_sounding.begin(), input_sounding.end());
        // Added after the input's notes, so the list may hold a note twice and out of order, when
        // the same key is down on screen and on the input. The expected name is worked out from
        // this list by the function itself.
        for (ui::KeyId id = 0; id < layout.key_count(); ++id) {
            if (app->piano_tab->canvas->is_down(id)) {
                all.push_back(layout.key_id_to_note(id));
            }
        }
        if (app->piano_tab->chord_name_var->text().toStdString() != theory::name_notes(all)) {
            return "the name shown is " + app->piano_tab->chord_name_var->text().toStdString() +
                   ", not " + theory::name_notes(all);
        }
        // The chord keyboard lights exactly the chord notes sounding.
        std::vector<int> chord_notes;
        for (int note = 0; note < 128; ++note) {
            if (chord[static_cast<std::size_t>(note)] > 0) {
                chord_notes.push_back(note);
            }
        }
        if (app->chord_tab->chord_keyboard->lit_notes() != chord_notes) {
            return std::string("the chord keyboard lights other notes than sound");
        }
        return std::nullopt;
    }

    // The colour on screen of each key, sampled clear of outlines and labels.
    std::optional<std::string> colour_fault() {
        // One picture for all keys. Each key is sampled in the middle of its width, a white one at
        // 70% of its height and a black one at 25%. At a height of 420 a white key is read at 294,
        // below the black keys' end at 252, and a black one at 63.
        const QImage image = keys()->grab().toImage();
        const ui::KeyboardLayout& layout = keys()->layout();
        for (ui::KeyId id = 0; id < layout.key_count(); ++id) {
            const ui::Rect& r = layout.rect(id);
            const bool white = layout.is_white(id);
            const QPoint at(static_cast<int>((r.x1 + r.x2) / 2),
                            static_cast<int>(white ? r.y2 * 0.7 : r.y2 * 0.25));
            if (image.pixelColor(at) != keys()->key_color(id)) {
                return "key " + std::to_string(id) + " painted in the wrong colour";
            }
        }
        return std::nullopt;
    }
};

TEST_F(StuckNotes, NoSequenceOfActionsLeavesANoteSounding) {
    // The usual time limit would stop a run of this length, so it is raised first.
    support::allow_seconds(600);  // 1500 sequences of 60 steps
    constexpr int sequences = 1500;
    constexpr int steps = 60;
    // Twelve letters that play and two, K and Z, that do not. Pressing those must change nothing,
    // and they only raise the limit on how many notes may sound.
    const std::array<int, 14> codes{Qt::Key_A, Qt::Key_W, Qt::Key_S, Qt::Key_E, Qt::Key_D,
                                    Qt::Key_F, Qt::Key_T, Qt::Key_G, Qt::Key_Y, Qt::Key_H,
                                    Qt::Key_U, Qt::Key_J, Qt::Key_K, Qt::Key_Z};
    for (int seed = 0; seed < sequences; ++seed) {
        // The sequence's number is the seed, so a sequence reported as failing can be run again
        // with the same steps. The loop over the steps ends at the first problem, which makes the
        // last line of the log the step that caused it.
        std::mt19937 r(static_cast<unsigned>(seed));
        std::vector<std::string> log;
        std::optional<std::string> problem;
        for (int step = 0; step < steps && !problem; ++step) {
            const int action = std::uniform_int_distribution<int>(0, 21)(r);
            // Drawn at each step, whether or not the action uses them. Presses and releases have
            // two numbers each among the 22, so they come up twice as often as most other actions.
            const QPoint p = random_point(r);
            const int code = codes[std::uniform_int_distribution<std::size_t>(0, 13)(r)];
            const bool repeat = std::uniform_int_distribution<int>(0, 3)(r) == 0;
            const std::string where = " " + std::to_string(p.x()) + "," + std::to_string(p.y());
            switch (action) {
                case 0:
                case 1:
                    log.push_back("press" + where);
                    QTest::mousePress(keys(), Qt::LeftButton, {}, p);
                    mouse_held = true;
                    break;
                case 2:
                case 3:
                    log.push_back("release" + where);
                    QTest::mouseRelease(keys(), Qt::LeftButton, {}, p);
                    mouse_held = false;
                    break;
                case 4:
                    log.push_back("drag" + where);
                    QTest::mouseMove(keys(), p);
                    break;
                case 5: {
                    const QSize size(std::uniform_int_distribution<int>(140, 900)(r),
                                     std::uniform_int_distribution<int>(100, 500)(r));
                    log.push_back("resize " + std::to_string(size.width()) + "x" +
                                  std::to_string(size.height()));
                    // The chosen size is meant for the keyboard. What the window has above and
                    // below it is added to the height, as only the window itself can be resized.
                    app->resize(size + QSize(0, app->height() - keys()->height()));
                    QApplication::processEvents();
                    break;
                }
                case 6:
                    log.push_back(std::string("key down ") + char(code) +
                                  (repeat ? " (repeat)" : ""));
                    key(QEvent::KeyPress, code, repeat);
                    letters_held.insert(code);
                    break;
                case 7:
                    log.push_back(std::string("key up ") + char(code) +
                                  (repeat ? " (repeat)" : ""));
                    key(QEvent::KeyRelease, code, repeat);
                    // A repeated release is not a real one: the key is still down, so it must stay
                    // among the letters held and its note may go on.
                    if (!repeat) {
                        letters_held.erase(code);
                    }
                    break;
                case 8: {
                    const int which = std::uniform_int_distribution<int>(0, 2)(r);
                    // One time in three the focus is lost; otherwise the tab is changed and
                    // changed back. Both end the keyboard's notes while the mouse and letters
                    // still count as held, and that is allowed by the limit in fault().
                    if (which == 0) {
                        log.push_back("focus lost");
                        QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                        QApplication::sendEvent(keys(), &lost);
                    } else {
                        log.push_back("other tab and back");
                        app->notebook->setCurrentIndex(1);
                        app->notebook->setCurrentIndex(0);
                    }
                    break;
                }
                case 9:
                    log.push_back("instrument");
                    app->piano_tab->inst_combo->setCurrentIndex(
                        std::uniform_int_distribution<int>(0, 7)(r));
                    break;
                case 10:
                    log.push_back(chords()->playing() ? "stop" : "play");
                    press_play();
                    break;
                case 11:
                    log.push_back("a beat passes");
                    next_beat();
                    break;
                case 12: {
                    const int chord = std::uniform_int_distribution<int>(0, 3)(r);
                    log.push_back((chords()->playing() ? "click during playback on chord "
                                                       : "click on chord ") +
                                  std::to_string(chord));
                    play_chord(chord);
                    break;
                }
                case 13:
                    log.push_back(chords()->loop_var->isChecked() ? "loop off" : "loop on");
                    chords()->loop_var->toggle();
                    break;
                case 14: {
                    const int note = std::uniform_int_distribution<int>(55, 76)(r);
                    log.push_back("input note on " + std::to_string(note));
                    play_input({{0x90, static_cast<std::uint8_t>(note), 80}});
                    // A key struck while only the pedal held its note is now held by hand, so it
                    // leaves the other set. When the key was already down, neither set changes.
                    if (input_held.insert(note).second) {
                        input_sustained.erase(note);
                    }
                    break;
                }
                case 15: {
                    const int note = std::uniform_int_distribution<int>(55, 76)(r);
                    const bool as_note_on = std::uniform_int_distribution<int>(0, 1)(r) == 0;
                    log.push_back("input note off " + std::to_string(note) +
                                  (as_note_on ? " (velocity 0)" : ""));
                    play_input({{static_cast<std::uint8_t>(as_note_on ? 0x90 : 0x80),
                                 static_cast<std::uint8_t>(note), 0}});
                    // Erasing tells whether the key was down at all. A release without a press
                    // leaves both sets alone; a real one with the pedal down moves the note to
                    // those the pedal holds.
                    if (input_held.erase(note) != 0 && pedal_down) {
                        input_sustained.insert(note);
                    }
                    break;
                }
                case 16:
                    log.push_back(pedal_down ? "pedal up" : "pedal down");
                    // Turned before the message is built, so 127 or 0 is the new position. Lifting
                    // the pedal lets go of the notes it held, but not of those whose keys are
                    // still down.
                    pedal_down = !pedal_down;
                    play_input({{0xB0, 64, static_cast<std::uint8_t>(pedal_down ? 127 : 0)}});
                    if (!pedal_down) {
                        input_sustained.clear();
                    }
                    break;
                case 17: {
                    const int degree = std::uniform_int_distribution<int>(0, 6)(r);
                    // The upper end is the number of chords itself, which is the empty place after
                    // the last. A chord is then added there, and at any other place it replaces
                    // one.
                    const int place = std::uniform_int_distribution<int>(
                        0, chords()->result_var->chord_count())(r);
                    log.push_back("write degree " + std::to_string(degree) + " at " +
                                  std::to_string(place));
                    problem = edit(
                        [&] {
                            chords()->result_var->set_selected(place);
                            chords()->palette->choose(degree);
                        },
                        /*writes=*/true);
                    break;
                }
                case 18: {
                    // The place may lie past the end of a line that has become short. The step
                    // then tests that such a removal leaves the line and the sound alone.
                    const int place = std::uniform_int_distribution<int>(0, 4)(r);
                    log.push_back("delete chord " + std::to_string(place));
                    problem = edit([&] { chords()->editor->remove_chord(place); });
                    break;
                }
                case 19: {
                    const bool undo = std::uniform_int_distribution<int>(0, 1)(r) == 0;
                    log.push_back(undo ? "undo" : "redo");
                    problem = edit([&] {
                        if (undo) {
                            chords()->editor->undo_stack->undo();
                        } else {
                            chords()->editor->undo_stack->redo();
                        }
                    });
                    break;
                }
                case 20: {
                    const int by = std::uniform_int_distribution<int>(0, 1)(r) == 0 ? -1 : 1;
                    log.push_back("transpose " + std::to_string(by));
                    problem = edit([&] { chords()->editor->transpose(by); });
                    break;
                }
                case 21:
                    log.push_back("voicing");
                    // Two voicings, so 1 minus the index changes from one to the other. It may
                    // happen while a chord sounds, and that chord must still be ended with the
                    // notes it was struck with.
                    chords()->voicing_var->setCurrentIndex(1 -
                                                           chords()->voicing_var->currentIndex());
                    break;
            }
            if (!problem) {
                // Checked after each step and not only at the end, so that the log stops where
                // things first went wrong. A problem that the step itself reported is kept.
                problem = fault();
            }
        }
        if (!problem) {
            // The painting is checked once for each sequence, in the state that its last step has
            // left, with whatever keys are down at that point.
            problem = colour_fault();
        }
        if (!problem) {
            log.push_back(chords()->playing() ? "close while playing" : "close");
            app->close();
            // Emptied before the check, so that fault() now expects no input notes at all. The
            // mouse and the letters are left as they are, since they only set an upper limit; the
            // keys drawn down are checked on their own below.
            input_held.clear();  // closing ended them, and the pedal
            input_sustained.clear();
            problem = fault();
            if (!problem && keys()->any_down()) {
                problem = "keys still down after closing";
            }
            // Looks from the end for the last pedal message. If there is one it must be below 64,
            // which is up; a sequence that never used the pedal has none, and nothing to check.
            const auto pedal = std::find_if(out.sent.rbegin(), out.sent.rend(), [](const Sent& s) {
                return s.kind == doubles::Kind::control && s.data1 == 64;
            });
            if (!problem && pedal != out.sent.rend() && pedal->data2 >= 64) {
                problem = "the pedal left down after closing";
            }
        }
        if (problem) {
            std::string trace;
            for (const std::string& line : log) {
                trace += "\n  " + line;
            }
            FAIL() << "sequence " << seed << ": " << *problem << " after:" << trace;
        }
        // Every note on was ended: the window may close on silence.
        std::array<int, 128> balance{};
        for (const Sent& s : out.sent) {
            balance[s.data1] += s.kind == doubles::Kind::on    ? 1
                                : s.kind == doubles::Kind::off ? -1
                                                               : 0;
        }
        ASSERT_EQ(balance, (std::array<int, 128>{})) << "sequence " << seed;
        // Nothing may follow the closing of the output. A note off sent after it would balance the
        // sum above and yet come too late.
        ASSERT_EQ(out.sent.back(), doubles::closed()) << "sequence " << seed;

        // A new window starts with nothing held, so what the test remembers has to be cleared with
        // it. The input's two sets were emptied when the window closed; the marker's counter just
        // runs on.
        mouse_held = false;
        letters_held.clear();
        pedal_down = false;
        open_window();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Without a choice from outside, the tests run on Qt's offscreen platform, which needs no
    // display. It has to be set before QApplication is made, as that is when the platform is
    // loaded; a value already set is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Made before any test runs and alive until the last has finished, because no widget can exist
    // without it. Both Qt and GoogleTest take their own options out of the same arguments, one
    // after the other.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
