#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "doubles/fake_clock.h"
#include "doubles/recording_dialogs.h"
#include "doubles/recording_output.h"
#include "midi/midi_file.h"
#include "theory/progression.h"
#include "ui/bpm.h"
#include "ui/chord_progression_tab.h"
#include "ui/main_app.h"
#include "ui/piano_tab.h"
#include "ui/startup.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using Sends = std::vector<Sent>;

// A key event as the keyboard gets it from the window system.
void send_key(QWidget* to, QEvent::Type type, int code, bool repeat = false,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(type, code, modifiers, QString(), repeat);
    QApplication::sendEvent(to, &event);
}

// ---- the piano keyboard -----------------------------------------------------------------------

class PianoTabTest : public testing::Test {
protected:
    void SetUp() override {
        tab.canvas->setFixedSize(700, 420);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        ASSERT_EQ(tab.canvas->size(), QSize(700, 420));
    }

    ui::PianoKeyboard* keys() { return tab.canvas; }
    void press(QPoint at) { QTest::mousePress(keys(), Qt::LeftButton, {}, at); }
    void release(QPoint at) { QTest::mouseRelease(keys(), Qt::LeftButton, {}, at); }
    void key(QEvent::Type type, int code, bool repeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send_key(keys(), type, code, repeat, modifiers);
    }
    QColor pixel(QPoint at) { return keys()->grab().toImage().pixelColor(at); }

    doubles::RecordingOutput out;
    ui::PianoTab tab{out};
};

struct Hit {
    QPoint at;
    int note;
};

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
        out.sent.clear();
        press(hit.at);
        release(hit.at);
        EXPECT_EQ(out.sent, (Sends{on(hit.note, 127), off(hit.note, 127)}))
            << "at " << hit.at.x() << "," << hit.at.y();
    }
}

TEST_F(PianoTabTest, PressLightsTheKeyAndReleaseRestoresIt) {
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
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127), on(64, 127), off(64, 127)}));
}

TEST_F(PianoTabTest, AKeyAlreadySoundingIsNotStruckAgain) {
    key(QEvent::KeyPress, Qt::Key_A);  // C from the letter row
    press({50, 300});
    release({50, 300});  // this press started nothing, so its release ends nothing
    EXPECT_TRUE(keys()->is_down(0));
    key(QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127)}));
}

TEST_F(PianoTabTest, AKeyHeldThroughAResizeStaysHeldAndReleasable) {
    press({50, 300});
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
    QFocusEvent focus_out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(keys(), &focus_out);
    EXPECT_FALSE(keys()->any_down());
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
    EXPECT_EQ(out.sent.size(), 2u);
}

TEST_F(PianoTabTest, ChoosingAnInstrumentSendsItsProgramBeforeTheNextNote) {
    tab.inst_combo->setCurrentText("オルガン");
    press({50, 300});
    release({50, 300});
    tab.inst_combo->setCurrentText("フルート");
    EXPECT_EQ(out.sent, (Sends{program(16), on(60, 127), off(60, 127), program(73)}));
    EXPECT_EQ(tab.instrument_var(), "フルート");
}

TEST(PianoTab, ListsTheInstrumentsInOrderStartingWithPiano) {
    doubles::RecordingOutput out;
    ui::PianoTab tab(out);
    QStringList names;
    for (int i = 0; i < tab.inst_combo->count(); ++i) {
        names << tab.inst_combo->itemText(i);
    }
    EXPECT_EQ(names, (QStringList{"ピアノ", "エレクトリックピアノ", "オルガン", "ギター",
                                  "バイオリン", "トランペット", "サックス", "フルート"}));
    EXPECT_EQ(tab.instrument_var(), "ピアノ");
    EXPECT_FALSE(tab.inst_combo->isEditable());
    EXPECT_TRUE(out.sent.empty());
}

TEST(KeyboardLayout, LabelsFollowTheHeight) {
    const ui::KeyboardLayout layout(700, 420);
    const ui::Label& c = layout.labels()[0];
    const ui::Label& c_sharp = layout.labels()[1];
    EXPECT_EQ(c.point_size, 33);
    EXPECT_DOUBLE_EQ(c.y, 400);
    EXPECT_DOUBLE_EQ(c.x, 50);
    EXPECT_EQ(c_sharp.point_size, 20);
    EXPECT_DOUBLE_EQ(c_sharp.y, 232);
    EXPECT_DOUBLE_EQ(c_sharp.x, 100);
    EXPECT_DOUBLE_EQ(layout.rect(1).x1, 67.5);
    EXPECT_DOUBLE_EQ(layout.rect(10).x2, 632.5);
    EXPECT_EQ(ui::KeyboardLayout(100, 12).labels()[0].point_size, 0);
    EXPECT_FALSE(ui::KeyboardLayout().find_key(0, 0));
}

// ---- the chord progression tab ----------------------------------------------------------------

class ChordTabTest : public testing::Test {
protected:
    doubles::FakeClock clock;
    doubles::RecordingOutput out{clock};
    doubles::RecordingDialogs dialogs;
    std::mt19937 random{42};
    ui::PianoTab piano{out};
    ui::ChordProgressionTab tab{out, piano, dialogs, random, clock};

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    static QStringList items(QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i) {
            list << combo->itemText(i);
        }
        return list;
    }
    std::vector<int> notes_on() const {
        std::vector<int> notes;
        for (const Sent& s : out.sent) {
            if (s.kind == doubles::Kind::on) {
                notes.push_back(s.data1);
            }
        }
        return notes;
    }
};

TEST_F(ChordTabTest, StartsWithTheDefaultsAndNoProgression) {
    EXPECT_EQ(items(tab.key_var), (QStringList{"C", "G", "Am", "F"}));
    EXPECT_EQ(items(tab.style_var), (QStringList{"ポップ", "ジャズ", "ブルース"}));
    EXPECT_EQ(items(tab.mode_var), (QStringList{"スタイル固定", "ランダム", "拡張コード"}));
    EXPECT_EQ(tab.key_var->currentText(), "C");
    EXPECT_EQ(tab.style_var->currentText(), "ポップ");
    EXPECT_EQ(tab.mode_var->currentText(), "スタイル固定");
    EXPECT_EQ(tab.bpm_var->text(), "90");
    EXPECT_EQ(tab.result_var->text(), "");
    EXPECT_FALSE(tab.key_var->isEditable());
}

TEST_F(ChordTabTest, GenerateShowsTheProgressionJoinedByArrows) {
    click(tab.generate_button);
    EXPECT_EQ(tab.result_var->text(), "C → G → Am → F");
    tab.key_var->setCurrentText("Am");
    tab.style_var->setCurrentText("ジャズ");
    click(tab.generate_button);
    EXPECT_EQ(tab.result_var->text(), "Bdim → Em → Am → F");
}

TEST_F(ChordTabTest, RandomModeDrawsAFreshLineOfDiatonicChordsEachTime) {
    tab.mode_var->setCurrentText("ランダム");
    const QStringList pool{"C", "Dm", "Em", "F", "G", "Am", "Bdim"};
    QStringList lines;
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
    ASSERT_EQ(dialogs.shown.size(), 2u);
    for (const doubles::Shown& shown : dialogs.shown) {
        EXPECT_EQ(shown.box, doubles::Shown::Box::warning);
        EXPECT_EQ(shown.title, "警告");
        EXPECT_EQ(shown.text, "コード進行を生成してください。");
    }
    EXPECT_TRUE(out.sent.empty());
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(ChordTabTest, PlayPlaysTheShownProgressionWithThePianoInstrument) {
    click(tab.generate_button);
    tab.key_var->setCurrentText("F");  // changing the key does not change what is shown
    piano.inst_combo->setCurrentText("フルート");
    out.sent.clear();
    tab.bpm_var->setText("120");
    click(tab.play_button);

    EXPECT_EQ(out.sent.front(), program(73));
    EXPECT_EQ(notes_on(), (std::vector<int>{60, 64, 67, 67, 71, 74, 69, 72, 76, 65, 69, 72}));
    // four chords at 120 BPM last two seconds
    EXPECT_EQ(out.sent.back(), off(72, 100, 2000));
    EXPECT_EQ(clock.deadlines.size(), 4u);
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
    const midi::Bytes expected = midi::build_midi_file({"C", "G", "Am", "F"}, 24, 90);
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                         static_cast<qsizetype>(expected.size())));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, path + " に保存しました。");
}

struct BpmCase {
    QString text;
    std::optional<int> bpm;
};

TEST(ParseBpm, AcceptsWholeNumbersOfOneOrMore) {
    const std::vector<BpmCase> cases{{"90", 90},
                                     {" 120 ", 120},
                                     {"１２０", 120},
                                     {"\u3000９０\u3000", 90},
                                     {"1", 1},
                                     {"007", 7},
                                     {"2147483647", 2147483647},
                                     {"", std::nullopt},
                                     {"   ", std::nullopt},
                                     {"abc", std::nullopt},
                                     {"90.5", std::nullopt},
                                     {"90,5", std::nullopt},
                                     {"0", std::nullopt},
                                     {"-5", std::nullopt},
                                     {"+5", std::nullopt},
                                     {"1 2", std::nullopt},
                                     {"2147483648", std::nullopt},
                                     {"99999999999999999999", std::nullopt},
                                     {"٣", std::nullopt}};  // other scripts' digits are not read
    for (const BpmCase& c : cases) {
        EXPECT_EQ(ui::parse_bpm(c.text), c.bpm) << c.text.toStdString();
    }
}

TEST_F(ChordTabTest, AnUnreadableTempoWarnsAndNeitherPlaysNorSaves) {
    click(tab.generate_button);
    for (const char* text : {"", "abc", "90.5", "0", "-120", "3000000000"}) {
        tab.bpm_var->setText(text);
        click(tab.play_button);
        click(tab.save_button);
    }
    EXPECT_TRUE(out.sent.empty());
    EXPECT_TRUE(dialogs.asked.empty());
    ASSERT_EQ(dialogs.shown.size(), 12u);
    for (const doubles::Shown& shown : dialogs.shown) {
        EXPECT_EQ(shown.title, "警告");
        EXPECT_EQ(shown.text, "BPMには1以上の整数を入力してください。");
    }
    tab.bpm_var->setText(" ６０ ");
    click(tab.play_button);
    EXPECT_EQ(out.sent.back().at_ms, 4000);
}

// ---- start-up: the MIDI port, or the built-in synthesizer -------------------------------------

class StartUp : public testing::Test {
protected:
    doubles::RecordingDialogs dialogs;
    int synths_opened = 0;
    ui::OutputOpeners openers{
        .open_port = []() -> std::unique_ptr<midi::Output> {
            throw midi::StartupError(midi::StartupStep::find_device,
                                     "PortMidi lists no MIDI devices");
        },
        .open_synth =
            [this] {
                ++synths_opened;
                return midi::FluidSynthOutput::offline();
            },
    };
};

TEST_F(StartUp, AnOpenPortIsUsedAndNothingIsShown) {
    openers.open_port = [] { return std::make_unique<doubles::RecordingOutput>(); };
    EXPECT_NE(dynamic_cast<doubles::RecordingOutput*>(ui::open_output(dialogs, openers).get()),
              nullptr);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(synths_opened, 0);
}

TEST_F(StartUp, WithoutAPortTheUserMayStartWithTheBuiltInSynthesizer) {
    dialogs.choice_answers = {0};
    const std::unique_ptr<midi::Output> output = ui::open_output(dialogs, openers);
    EXPECT_NE(dynamic_cast<midi::FluidSynthOutput*>(output.get()), nullptr);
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
    dialogs.choice_answers = {1, -1};
    EXPECT_EQ(ui::open_output(dialogs, openers), nullptr);
    EXPECT_EQ(ui::open_output(dialogs, openers), nullptr);
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST_F(StartUp, WhenTheSynthesizerCannotPlayOnlyEndingIsOffered) {
    openers.soundfont = "/no/such/GM.sf2";
    EXPECT_EQ(ui::open_output(dialogs, openers), nullptr);
    openers.soundfont = midi::DEFAULT_SOUNDFONT;
    openers.open_synth = []() -> std::unique_ptr<midi::FluidSynthOutput> {
        throw midi::SynthError(midi::SynthError::Kind::audio_output, "alsa: no sound card");
    };
    EXPECT_EQ(ui::open_output(dialogs, openers), nullptr);

    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_TRUE(dialogs.offered.empty());
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::error);
    EXPECT_TRUE(dialogs.shown[0].text.endsWith(
        "内蔵シンセサイザーも使えません: SoundFont が見つかりません（/no/such/GM.sf2）。"));
    EXPECT_TRUE(dialogs.shown[1].text.endsWith(
        "内蔵シンセサイザーも使えません: 音声出力を開けません（alsa: no sound card）。"));
}

// ---- the main window --------------------------------------------------------------------------

class MainAppTest : public testing::Test {
protected:
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    doubles::RecordingOutput out;
    doubles::RecordingDialogs dialogs;
    std::mt19937 random{1};
    ui::MainApp window{out, dialogs, random};
};

TEST_F(MainAppTest, OpensOnThePianoTabWithItsTitleAndSize) {
    EXPECT_EQ(window.windowTitle(), "音楽アプリ 統合版");
    EXPECT_EQ(window.size(), QSize(600, 500));
    ASSERT_EQ(window.notebook->count(), 2);
    EXPECT_EQ(window.notebook->tabText(0), "リアルピアノ");
    EXPECT_EQ(window.notebook->tabText(1), "コード進行ジェネレーター");
    EXPECT_EQ(window.notebook->currentWidget(), window.piano_tab);
    EXPECT_TRUE(out.sent.empty());
}

TEST_F(MainAppTest, ClosingEndsHeldNotesThenClosesTheOutput) {
    auto* keys = window.piano_tab->canvas;
    QTest::mousePress(keys, Qt::LeftButton, {}, {5, keys->height() - 5});
    EXPECT_TRUE(window.close());
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127)}));
    EXPECT_EQ(out.closed, 1);
}

TEST_F(MainAppTest, TheLetterRowPlaysOnOpeningAndAfterComingBackToThePianoTab) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Keys go wherever the focus is, as typing does.
    ASSERT_EQ(QApplication::focusWidget(), window.piano_tab->canvas);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    window.notebook->setCurrentIndex(1);
    window.notebook->setCurrentIndex(0);
    ASSERT_EQ(QApplication::focusWidget(), window.piano_tab->canvas);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_J);
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127), on(71, 127), off(71, 127)}));
}

TEST_F(MainAppTest, SwitchingToTheProgressionTabEndsHeldNotes) {
    send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_A);
    window.notebook->setCurrentIndex(1);
    EXPECT_EQ(out.sent, (Sends{on(60, 127), off(60, 127)}));
}

// ---- no note is ever left sounding ------------------------------------------------------------

// Drives the keyboard with long random runs of everything a user can do to it, then closes the
// window. Every note on must be ended by exactly one note off, and the keys drawn down must be
// exactly the notes sounding.
class StuckNotes : public MainAppTest {
protected:
    ui::PianoKeyboard* keys() { return window.piano_tab->canvas; }

    QPoint random_point(std::mt19937& r) {
        std::uniform_int_distribution<int> x(-60, keys()->width() + 60);
        std::uniform_int_distribution<int> y(-60, keys()->height() + 60);
        QPoint p(x(r), y(r));
        return p.isNull() ? QPoint(1, 1) : p;  // QTest reads (0, 0) as "the centre"
    }

    void key(QEvent::Type type, int code, bool repeat) { send_key(keys(), type, code, repeat); }

    // Checks the messages so far; returns a description of the first fault, or nothing.
    // What the user holds at the moment: the mouse button and the letters pressed.
    bool mouse_held = false;
    std::set<int> letters_held;

    std::optional<std::string> fault() const {
        std::array<int, 128> sounding{};
        for (const Sent& s : out.sent) {
            if (s.kind == doubles::Kind::on && sounding[s.data1]++ != 0) {
                return "note " + std::to_string(s.data1) + " struck while sounding";
            }
            if (s.kind == doubles::Kind::off && sounding[s.data1]-- != 1) {
                return "note off " + std::to_string(s.data1) + " without its note on";
            }
        }
        for (ui::KeyId id = 0; id < ui::KEY_COUNT; ++id) {
            if (sounding[ui::key_id_to_note(id)] !=
                (window.piano_tab->canvas->is_down(id) ? 1 : 0)) {
                return "key " + std::to_string(id) + " drawn unlike its sound";
            }
        }
        // A note only sounds while something the user holds started it.
        const auto held = static_cast<int>(
            std::count_if(sounding.begin(), sounding.end(), [](int n) { return n > 0; }));
        if (held > (mouse_held ? 1 : 0) + static_cast<int>(letters_held.size())) {
            return std::to_string(held) + " notes sounding with nothing held to end them";
        }
        return std::nullopt;
    }

    // The colour on screen of each key, sampled clear of outlines and labels.
    std::optional<std::string> colour_fault() {
        const QImage image = keys()->grab().toImage();
        const ui::KeyboardLayout& layout = keys()->layout();
        for (ui::KeyId id = 0; id < ui::KEY_COUNT; ++id) {
            const ui::Rect& r = layout.rect(id);
            const bool white = ui::is_white(id);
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
    constexpr int sequences = 1500;
    constexpr int steps = 60;
    const std::array<int, 14> codes{Qt::Key_A, Qt::Key_W, Qt::Key_S, Qt::Key_E, Qt::Key_D,
                                    Qt::Key_F, Qt::Key_T, Qt::Key_G, Qt::Key_Y, Qt::Key_H,
                                    Qt::Key_U, Qt::Key_J, Qt::Key_K, Qt::Key_Z};
    for (int seed = 0; seed < sequences; ++seed) {
        std::mt19937 r(static_cast<unsigned>(seed));
        std::vector<std::string> log;
        std::optional<std::string> problem;
        for (int step = 0; step < steps && !problem; ++step) {
            const int action = std::uniform_int_distribution<int>(0, 9)(r);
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
                    window.resize(size + QSize(0, window.height() - keys()->height()));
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
                    if (!repeat) {
                        letters_held.erase(code);
                    }
                    break;
                case 8: {
                    const int which = std::uniform_int_distribution<int>(0, 2)(r);
                    if (which == 0) {
                        log.push_back("focus lost");
                        QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                        QApplication::sendEvent(keys(), &lost);
                    } else {
                        log.push_back("other tab and back");
                        window.notebook->setCurrentIndex(1);
                        window.notebook->setCurrentIndex(0);
                    }
                    break;
                }
                case 9:
                    log.push_back("instrument");
                    window.piano_tab->inst_combo->setCurrentIndex(
                        std::uniform_int_distribution<int>(0, 7)(r));
                    break;
            }
            problem = fault();
        }
        if (!problem) {
            problem = colour_fault();
        }
        if (!problem) {
            log.push_back("close");
            window.close();
            problem = fault();
            if (!problem && keys()->any_down()) {
                problem = "keys still down after closing";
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

        out.sent.clear();
        mouse_held = false;
        letters_held.clear();
        window.show();
        window.resize(600, 500);
        QApplication::processEvents();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
