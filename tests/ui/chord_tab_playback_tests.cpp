// Playback on the chord tab while the window goes on working: stopping, the sounding chord marked
// and lit, a chord played alone or clicked during playback, looping, and what an old run reports.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/recording_dialogs.h"
#include "doubles/recording_output.h"
#include "formats/midi_file.h"
#include "midi/shared_output.h"
#include "support/chord_tab.h"
#include "ui/chords/chord_progression_tab.h"
#include "ui/piano/piano_tab.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using Sends = std::vector<Sent>;
using support::PlaybackTest;
using support::send_key;

TEST_F(PlaybackTest, TheButtonStopsItAndOnlyTheSoundingChordIsEnded) {
    play();
    EXPECT_EQ(tab.play_button->text(), "停止");
    next_chord();  // G is sounding
    click(tab.play_button);
    EXPECT_EQ(tab.play_button->text(), "再生");
    EXPECT_EQ(std::vector<Sent>(out.sent.end() - 3, out.sent.end()),
              (std::vector<Sent>{off(67, 100, 1000), off(71, 100, 1000), off(74, 100, 1000)}));
    const std::size_t sent = out.sent.size();
    clock.advance(std::chrono::seconds(10));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(out.sent.size(), sent);  // nothing after the stop

    // Playing again starts from the first chord.
    play();
    EXPECT_EQ(std::vector<Sent>(out.sent.begin() + static_cast<long>(sent), out.sent.end()),
              (std::vector<Sent>{program(0, 11000), on(60, 100, 11000), on(64, 100, 11000),
                                 on(67, 100, 11000)}));
}

TEST_F(PlaybackTest, ReportsLeftOverFromAnEarlierPlaybackChangeNothing) {
    play();
    for (int chord = 0; chord < 4; ++chord) {
        const std::size_t waits = clock.deadlines().size();
        clock.advance(std::chrono::seconds(1));
        if (chord < 3) {
            ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        }
    }
    // The end has been reported but not yet heard of: the button still says stop.
    click(tab.play_button);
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
    EXPECT_EQ(out.sent,
              (Sends{program(0), on(60, 100), on(64, 100), on(67, 100), on(60, 127), program(16),
                     off(60, 127), off(60, 100, 1000), off(64, 100, 1000), off(67, 100, 1000),
                     on(67, 100, 1000), on(71, 100, 1000), on(74, 100, 1000)}));
    click(tab.play_button);
    play();  // the next play takes what is shown, with the instrument now chosen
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
    EXPECT_EQ(line->text(QAccessible::Description), "選択中のコード: Am（1拍）");

    clock.advance(std::chrono::seconds(1));  // one beat at 60 BPM
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.sounding(); }))
        << "the chord played alone never ended";
    EXPECT_EQ(std::vector<Sent>(out.sent.begin() + 4, out.sent.end()),
              (Sends{off(69, 100, 1000), off(72, 100, 1000), off(76, 100, 1000)}));
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), std::vector<int>{});
    EXPECT_EQ(red_chords(), std::vector<int>{});
    EXPECT_EQ(clock.deadlines().size(), 1u);  // and nothing follows it
}

TEST_F(PlaybackTest, TheArrowKeysChooseAChordAndSpaceOrEnterPlaysIt) {
    tab.result_var->setFocus();
    out.sent.clear();
    QTest::keyClick(tab.result_var, Qt::Key_Right);  // C
    QTest::keyClick(tab.result_var, Qt::Key_Right);  // G
    EXPECT_TRUE(out.sent.empty());                   // moving plays nothing
    QTest::keyClick(tab.result_var, Qt::Key_Space);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    QTest::keyClick(tab.result_var, Qt::Key_Left);
    QTest::keyClick(tab.result_var, Qt::Key_Left);  // stays on the first
    QTest::keyClick(tab.result_var, Qt::Key_Return);
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    // G, then C: G ends before C begins, and C starts on a beat of its own.
    EXPECT_EQ(out.sent,
              (Sends{program(0), on(67, 100), on(71, 100), on(74, 100), off(67, 100), off(71, 100),
                     off(74, 100), program(0), on(60, 100), on(64, 100), on(67, 100)}));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(clock.deadlines().back() - clock.deadlines().front(), std::chrono::seconds(0));
}

TEST_F(PlaybackTest, AClickDuringPlaybackGoesOnFromThatChordOnANewGrid) {
    play();
    next_chord();  // G sounds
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
    clock.advance(std::chrono::seconds(1));  // F was the last: playback ends a beat after the click
    ASSERT_TRUE(finished());
    EXPECT_EQ(out.sent.back(), off(72, 100, 2300));
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), std::vector<int>{});
}

TEST_F(PlaybackTest, WithLoopCheckedItGoesRoundUntilStoppedAndUncheckedItFinishesThePass) {
    tab.loop_var->setChecked(true);
    play();
    for (int chord = 0; chord < 5; ++chord) {  // C G Am F, and C again
        EXPECT_EQ(tab.chord_keyboard->lit_notes(), chord_notes_sounding()) << chord;
        next_chord();
    }
    EXPECT_EQ(red_chords(), (std::vector<int>{1}));  // G of the second pass
    EXPECT_EQ(tab.play_button->text(), "停止");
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
    const formats::Bytes expected = formats::build_midi_file({"C", "G", "Am", "F"}, 0, 60);
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                         static_cast<qsizetype>(expected.size())));
}

TEST_F(PlaybackTest, StoppingDarkensTheKeyboardAtOnce) {
    tab.loop_var->setChecked(true);
    play();
    next_chord();
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), (std::vector<int>{67, 71, 74}));
    click(tab.play_button);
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
    midi::SharedOutput player(std::make_unique<doubles::RecordingOutput>(out));
    doubles::RecordingDialogs dialogs;
    std::mt19937 random(1);
    ui::PianoTab piano(player);
    ui::ChordProgressionTab tab(player, piano, dialogs, random, clock);
    tab.style_var->setCurrentText("ブルース");
    tab.generate_progression();

    tab.play_progression();
    int strikes = 0;
    while (tab.playing()) {
        send_key(piano.canvas, QEvent::KeyPress, Qt::Key_A);
        send_key(piano.canvas, QEvent::KeyRelease, Qt::Key_A);
        ++strikes;
        QCoreApplication::processEvents();
    }
    EXPECT_GT(strikes, 0);
    EXPECT_EQ(std::count(out.sent.begin(), out.sent.end(), on(60, 127)), strikes);
    EXPECT_EQ(std::count(out.sent.begin(), out.sent.end(), off(60, 127)), strikes);
    EXPECT_EQ(out.sent.size(), 1u + 12 * 6 + 2u * static_cast<std::size_t>(strikes));
}

}  // namespace

// ---- what the line and the keyboard show while a progression plays --------------------------

namespace more {

using support::PlaybackTest;

TEST_F(PlaybackTest, AProgressionGeneratedWhilePlayingIsNeitherMarkedNorLitForTheOldOnesChords) {
    play();
    next_chord();  // G
    tab.style_var->setCurrentText("ジャズ");
    click(tab.generate_button);  // Dm G C Am, while C G Am F plays on
    ASSERT_EQ(tab.result_var->text(), "Dm → G → C → Am");
    next_chord();  // the old pass's Am, third: the new line's third is C
    EXPECT_EQ(red_chords(), std::vector<int>{});
    EXPECT_EQ(tab.result_var->sounding(), std::nullopt);
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), (std::vector<int>{69, 72, 76}));
    EXPECT_EQ(chord_notes_sounding(), (std::vector<int>{69, 72, 76}));
}

// An output that holds the next program change until let go: a playback thread that starts
// later than the event loop runs.
class HeldOutput final : public doubles::RecordingOutput {
public:
    using RecordingOutput::RecordingOutput;
    void hold() { held_ = std::make_shared<std::promise<void>>(); }
    void let_go() { held_->set_value(); }
    void set_instrument(int program) override {
        if (held_) {
            held_->get_future().wait_for(std::chrono::seconds(10));
            held_.reset();
        }
        RecordingOutput::set_instrument(program);
    }

private:
    std::shared_ptr<std::promise<void>> held_;
};

TEST_F(PlaybackTest, AReportOfTheRunBeforeAClickNeverMarksOrLightsItsChord) {
    doubles::Recording heard;
    auto owned = std::make_unique<HeldOutput>(heard);
    HeldOutput& output = *owned;
    static_cast<void>(player.replace(std::move(owned)));
    // After each report is dealt with, what the line marks and the keyboard lights.
    std::vector<std::pair<std::optional<int>, std::vector<int>>> shown;
    QObject::connect(
        &tab, &ui::ChordProgressionTab::chord_started, &tab,
        [&] { shown.emplace_back(tab.result_var->sounding(), tab.chord_keyboard->lit_notes()); },
        Qt::QueuedConnection);
    play();
    shown.clear();
    // G starts on the playback thread; its report waits in the queue while F is clicked, and
    // is dealt with before F has begun.
    const std::size_t waits = clock.deadlines().size();
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(clock.wait_for_sleepers(waits + 1)) << "G never started";
    output.hold();
    tab.play_chord(3);
    QCoreApplication::sendPostedEvents();
    output.let_go();
    ASSERT_TRUE(clock.wait_for_sleepers(waits + 2)) << "F never started";
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(shown.size(), 2u);  // G's report, then F's
    for (const auto& [marked, lit] : shown) {
        EXPECT_NE(marked, 1);
        EXPECT_NE(lit, (std::vector<int>{67, 71, 74}));
    }
    EXPECT_EQ(shown.back(), std::make_pair(std::optional<int>(3), std::vector<int>{65, 69, 72}));
    EXPECT_EQ(red_chords(), std::vector<int>{3});
    tab.stop_playback();  // F's note offs go to what heard it, before it goes
}

struct LineKey {
    std::optional<int> from;
    int key;
    std::optional<int> to;
    std::optional<int> plays;
};

TEST_F(PlaybackTest, TheLinesKeysStopAtItsEndsAndPlayTheChordChosen) {
    const std::vector<LineKey> keys{
        {std::nullopt, Qt::Key_Left, 3, std::nullopt},  // from the end: the last chord
        {std::nullopt, Qt::Key_Right, 0, std::nullopt},
        {0, Qt::Key_Left, 0, std::nullopt},
        {3, Qt::Key_Right, 4, std::nullopt},  // the place after the last chord
        {4, Qt::Key_Right, 4, std::nullopt},
        {2, Qt::Key_Home, 0, std::nullopt},
        {1, Qt::Key_End, 4, std::nullopt},
        {std::nullopt, Qt::Key_Space, 0, 0},  // the first chord, not the last
        {std::nullopt, Qt::Key_Return, 0, 0},
        {std::nullopt, Qt::Key_Enter, 0, 0},
        {2, Qt::Key_Space, 2, 2},
        {4, Qt::Key_Space, 4, std::nullopt},  // no chord there to play
    };
    tab.result_var->setFocus();
    for (const LineKey& k : keys) {
        tab.stop_playback();
        tab.result_var->set_selected(k.from);
        std::optional<int> chosen;
        const auto connection = QObject::connect(tab.result_var, &ui::ProgressionLine::chord_chosen,
                                                 [&](int index) { chosen = index; });
        send_key(tab.result_var, QEvent::KeyPress, k.key);
        QObject::disconnect(connection);
        const std::string which = (k.from ? std::to_string(*k.from) : std::string("nothing")) +
                                  " key " + std::to_string(k.key);
        EXPECT_EQ(tab.result_var->selected(), k.to) << which;
        EXPECT_EQ(chosen, k.plays) << which;
    }
}

}  // namespace more
