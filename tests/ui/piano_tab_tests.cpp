// The piano tab: keys hit to the pixel and lit, the letter row, held notes ended, the instruments;
// and the keyboard's layout on both tabs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QTest>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "doubles/recording_output.h"
#include "support/chord_tab.h"
#include "ui/piano/keyboard_layout.h"
#include "ui/piano/piano_tab.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using Sends = std::vector<Sent>;
using support::send_key;

// Drives a shown tab with mouse, key and focus events and compares the messages recorded by its
// output, in order, so a missing or doubled note-off fails the test. Colours are checked twice, as
// the keyboard's state and as painted pixels. The fixture fixes the keyboard at 700 by 420, which
// gives seven white keys of 100 pixels each, and the coordinates in its tests rest on that until
// one of them resizes it. The plain layout tests need no window: they ask ui::KeyboardLayout
// directly for rectangles, labels and hits.
class PianoTabTest : public testing::Test {
protected:
    void SetUp() override {
        // A fixed size keeps the tab's own layout from stretching the keyboard, which would shift
        // the coordinates used below.
        tab.canvas->setFixedSize(700, 420);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab)) << "the tab was never shown";
        // Fatal, so that a wrong size stops the test here instead of surfacing as a list of wrong
        // notes.
        ASSERT_EQ(tab.canvas->size(), QSize(700, 420));
    }

    ui::PianoKeyboard* keys() { return tab.canvas; }
    void press(QPoint at) { QTest::mousePress(keys(), Qt::LeftButton, {}, at); }
    void release(QPoint at) { QTest::mouseRelease(keys(), Qt::LeftButton, {}, at); }
    // Delivers the event straight to the keyboard widget; repeat marks it as auto-repeat, as when
    // a key is held down.
    void key(QEvent::Type type, int code, bool repeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send_key(keys(), type, code, repeat, modifiers);
    }
    // Renders the widget afresh and reads one point, so it shows what is painted rather than what
    // key_color reports.
    QColor pixel(QPoint at) { return keys()->grab().toImage().pixelColor(at); }

    // Declaration order matters: output is built on out and tab on output, and destruction runs in
    // reverse, so the tab goes first while both still exist.
    doubles::Recording out;
    doubles::RecordingOutput output{out};
    ui::PianoTab tab{output};
};

struct Hit {
    QPoint at;
    int note;
};

// Black keys are 65 wide and centred on the boundary between two white ones. C# spans 67.5 to
// 132.5, so x 67 is still C, 68 and 132 are C#, and 133 is D. They reach down to y 252, that row
// included.
TEST_F(PianoTabTest, HitsTheKeyUnderThePointerToThePixel) {
    const std::vector<Hit> hits{
        {{100, 300}, 60},                    // C|D boundary below the black keys belongs to C
        {{100, 100}, 61}, {{300, 100}, 64},  // no black key between E and F
        {{699, 419}, 71}, {{0, 419}, 60},   {{100, 252}, 61},  // a black key's bottom edge
        {{100, 253}, 60}, {{67, 100}, 60},  {{68, 100}, 61},  {{132, 100}, 61},
        {{133, 100}, 62}, {{200, 200}, 63}, {{400, 100}, 66}, {{500, 100}, 68},
        {{600, 100}, 70}, {{350, 400}, 65}, {{450, 400}, 67}, {{550, 400}, 69},
    };
    for (const Hit& hit : hits) {
        // Starts every point from an empty record, so the comparison holds this click's pair
        // alone.
        out.sent.clear();
        press(hit.at);
        release(hit.at);
        EXPECT_EQ(out.sent, (Sends{on(hit.note, 127), off(hit.note, 127)}))
            << "at " << hit.at.x() << "," << hit.at.y();
    }
}

TEST_F(PianoTabTest, PressLightsTheKeyAndReleaseRestoresIt) {
    // Below y 252 there are no black keys, so this point can only be C.
    press({50, 350});  // C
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
    // The drag crosses from C at x 50 to D at x 150; the expected sends hold no 62, and the
    // release over D still ends 60.
    QTest::mouseMove(keys(), {150, 300});  // dragging onto D sounds nothing
    release({150, 300});
    press({250, 300});    // E
    release({-40, 900});  // outside the keyboard and the window
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127), on(64, 127), off(64, 127)}));
    EXPECT_FALSE(keys()->any_down());
}

TEST_F(PianoTabTest, APressWhoseEarlierReleaseWentElsewhereEndsTheEarlierKey) {
    press({50, 300});
    press({250, 300});  // the release of the first press never reached the keyboard
    release({250, 300});
    // The off for 60 comes before the on for 64: the second press ends the old key first, then
    // strikes its own.
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127), on(64, 127), off(64, 127)}));
}

TEST_F(PianoTabTest, AKeyAlreadySoundingIsNotStruckAgain) {
    key(QEvent::KeyPress, Qt::Key_A);  // C from the letter row
    press({50, 300});
    release({50, 300});  // this press started nothing, so its release ends nothing
    EXPECT_TRUE(keys()->is_down(0));
    key(QEvent::KeyRelease, Qt::Key_A);
    // Two sources held C but one pair was sent; the off belongs to the letter key, which started
    // the note.
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127)}));
}

TEST_F(PianoTabTest, AKeyHeldThroughAResizeStaysHeldAndReleasable) {
    press({50, 300});
    keys()->setFixedSize(350, 210);
    // Lets pending resize and paint events run before the keyboard is examined at its new size.
    QApplication::processEvents();
    EXPECT_TRUE(keys()->is_down(0));
    EXPECT_EQ(pixel({25, 150}), QColor("#ffdead"));
    // Half the size in both directions, so the old point 50, 300 is now 25, 150.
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
    // Sent by hand, so the test doesn't depend on the window system really moving the focus.
    QFocusEvent focus_out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(keys(), &focus_out);
    EXPECT_FALSE(keys()->any_down());
    // These late releases must add nothing: the focus loss already sent both offs, and a second
    // pair would show in the final list.
    release({50, 300});
    key(QEvent::KeyRelease, Qt::Key_J);

    key(QEvent::KeyPress, Qt::Key_D);
    tab.hide();
    EXPECT_EQ(out.sent, (Sends{on(60, 127), on(71, 127), off(60, 127), off(71, 127), on(64, 127),
                               off(64, 127)}));
}

TEST_F(PianoTabTest, TheLetterRowPlaysTheOctave) {
    const std::vector<std::pair<int, int>> letters{
        {Qt::Key_A, 60}, {Qt::Key_W, 61}, {Qt::Key_S, 62}, {Qt::Key_E, 63},
        {Qt::Key_D, 64}, {Qt::Key_F, 65}, {Qt::Key_T, 66}, {Qt::Key_G, 67},
        {Qt::Key_Y, 68}, {Qt::Key_H, 69}, {Qt::Key_U, 70}, {Qt::Key_J, 71}};
    for (auto [code, note] : letters) {
        out.sent.clear();
        key(QEvent::KeyPress, code);
        // Key ids count from 0 at middle C, note 60, so W, note 61, is id 1 and lights in the
        // black keys' colour.
        EXPECT_EQ(keys()->key_color(note - 60),
                  note == 61 || note == 63 || note == 66 || note == 68 || note == 70
                      ? QColor("#555555")
                      : QColor("#ffdead"));
        key(QEvent::KeyPress, code, /*repeat=*/true);  // auto-repeat does not retrigger
        key(QEvent::KeyRelease, code, /*repeat=*/true);
        key(QEvent::KeyRelease, code);
        EXPECT_EQ(out.sent, (Sends{on(note, 127), off(note, 127)})) << note;
    }
    key(QEvent::KeyPress, Qt::Key_A, false, Qt::ControlModifier);  // a shortcut, not a note
    key(QEvent::KeyPress, Qt::Key_K);
    // Still the two messages of J, the last letter in the loop: neither Ctrl+A nor the unmapped K
    // added any.
    EXPECT_EQ(out.sent.size(), 2u);
}

TEST_F(PianoTabTest, ChoosingAnInstrumentSendsItsProgramBeforeTheNextNote) {
    tab.inst_combo->setCurrentText("オルガン");
    press({50, 300});
    release({50, 300});
    tab.inst_combo->setCurrentText("フルート");
    // 73 is recorded though no note follows it, so the program goes out on the choice itself, not
    // with the next press.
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
    // Building the tab sends nothing, not even a program for the piano it starts on.
    EXPECT_TRUE(out.sent.empty());
}

TEST(KeyboardLayout, LabelsFollowTheHeight) {
    const ui::KeyboardLayout layout(700, 420);
    const ui::Label& c = layout.label(0);
    const ui::Label& c_sharp = layout.label(1);
    EXPECT_EQ(c.point_size, 33);
    EXPECT_DOUBLE_EQ(c.y, 400);
    EXPECT_DOUBLE_EQ(c.x, 50);
    EXPECT_EQ(c_sharp.point_size, 20);
    EXPECT_DOUBLE_EQ(c_sharp.y, 232);
    EXPECT_DOUBLE_EQ(c_sharp.x, 100);
    // C# is centred on x 100, so its left edge is 100 - 32.5; A# is centred on 600 and ends at
    // 632.5.
    EXPECT_DOUBLE_EQ(layout.rect(1).x1, 67.5);
    EXPECT_DOUBLE_EQ(layout.rect(10).x2, 632.5);
    EXPECT_EQ(ui::KeyboardLayout(100, 12).label(0).point_size, 0);
    // A layout made without a size has no key to hit, even at the origin.
    EXPECT_FALSE(ui::KeyboardLayout().find_key(0, 0));
}

TEST(KeyboardLayout, TheChordKeyboardDrawsEveryNoteAChordCanSoundTheSameWay) {
    // C3 to D6: twenty-three white keys, so C#6, the highest note played, has a white key each
    // side, and C3, the lowest a smooth voicing plays, is the first.
    const ui::KeyboardLayout layout(2300, 200, ui::CHORD_NOTES);
    // Notes 48 to 86 inclusive: three octaves of 12, then C, C# and D.
    ASSERT_EQ(layout.key_count(), 39);
    EXPECT_EQ(layout.white_key_ids().size(), 23u);
    EXPECT_EQ(layout.black_key_ids().size(), 16u);
    EXPECT_EQ(layout.key_id_to_note(layout.white_key_ids().front()), 48);
    EXPECT_EQ(layout.key_id_to_note(layout.black_key_ids().back()), 85);
    EXPECT_EQ(layout.key_of(85), 37);
    EXPECT_EQ(layout.key_of(48), 0);
    // One note beyond either end has no key, and the answer is empty rather than the nearest key.
    EXPECT_EQ(layout.key_of(47), std::nullopt);
    EXPECT_EQ(layout.key_of(87), std::nullopt);
    const std::vector<std::tuple<double, double, int>> hits{
        {50, 150, 48},   {100, 50, 49}, {2150, 150, 84}, {2200, 50, 85},
        {2299, 199, 86}, {750, 50, 60}, {800, 50, 61},  // the next octave's C and C#, the same
                                                        // shapes
    };
    for (const auto& [x, y, note] : hits) {
        const std::optional<ui::KeyId> id = layout.find_key(x, y);
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(id) << x << "," << y;
        EXPECT_EQ(layout.key_id_to_note(*id), note) << x << "," << y;
    }
    // The same proportions as the piano tab's octave, key for key, in every octave.
    const ui::KeyboardLayout octave(700, 200);
    for (ui::KeyId id = 0; id < 12; ++id) {
        // Three whole octaves: key 13, for instance, starts at 67.5 + 700 = 767.5. The last three
        // keys, 36 to 38, begin a fourth and are not compared here.
        for (int shift : {0, 1, 2}) {
            const ui::KeyId key = id + 12 * shift;
            EXPECT_DOUBLE_EQ(layout.rect(key).x1, octave.rect(id).x1 + 700 * shift) << key;
            EXPECT_DOUBLE_EQ(layout.rect(key).y2, octave.rect(id).y2) << key;
            EXPECT_EQ(layout.label(key).text, octave.label(id).text) << key;
        }
    }
}

}  // namespace
