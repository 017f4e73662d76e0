// Voice-led playback on the chord tab: each chord led from the one before and each pass from the
// last, and a voicing or an edit chosen while looping heard from the next pass.
#include <gtest/gtest.h>

#include "support/lead_sheets.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <utility>
#include <vector>

#include "formats/midi_file.h"
#include "support/chord_tab.h"
#include "theory/voicing.h"

namespace {

using doubles::Sent;

class VoicingTest : public support::PlaybackTest {
protected:
    void smooth() { tab.voicing_var->setCurrentText("なめらか"); }
};

TEST_F(VoicingTest, SmoothlyEachChordIsLedFromTheOneBeforeAndEachPassFromTheLast) {
    EXPECT_EQ(tab.voicing_var->currentText(), "基本形");
    EXPECT_EQ(tab.voicing_var->itemText(1), "なめらか");
    smooth();
    tab.style_var->setCurrentText("ジャズ");
    click(tab.generate_button);  // Dm G C Am
    tab.loop_var->setChecked(true);
    play();
    for (int chord = 0; chord < 5; ++chord) {  // Dm G C Am, and Dm again
        EXPECT_EQ(tab.chord_keyboard->lit_notes(), chord_notes_sounding()) << chord;
        next_chord();
    }
    click(tab.play_button);
    const theory::SheetChords line = support::generated("Dm G C Am");
    const std::vector<std::vector<int>> first = theory::voice(line, theory::Voicing::smooth);
    const std::vector<std::vector<int>> second =
        theory::voice(line, theory::Voicing::smooth, first.back());
    EXPECT_EQ(first.front(), (std::vector<int>{62, 65, 69}));  // as spelled, to begin with
    EXPECT_NE(first[1], (std::vector<int>{67, 71, 74}));       // G moved to the nearest place
    EXPECT_NE(second.front(), first.front());                  // the next pass's Dm is led from Am
    std::vector<std::vector<int>> expected = first;
    expected.insert(expected.end(), second.begin(), second.begin() + 2);
    std::vector<std::vector<int>> played;
    bool in_chord = false;
    for (const Sent& s : out.sent) {
        if (s.kind == doubles::Kind::on) {
            if (!in_chord) {
                played.emplace_back();
            }
            played.back().push_back(s.data1);
        }
        in_chord = s.kind == doubles::Kind::on;
    }
    for (std::vector<int>& chord : played) {
        std::sort(chord.begin(), chord.end());
    }
    EXPECT_EQ(played, expected);
    for (const auto& chord : played) {
        for (int note : chord) {
            EXPECT_GE(note, 48);
            EXPECT_LE(note, 84);
        }
    }

    // A chord alone is led from the chord before it in the line, and the file is voiced so too.
    click_chord(2);
    EXPECT_EQ(chord_notes_sounding(), first[2]);
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), first[2]);
    tab.stop_playback();
    QTemporaryDir dir;
    dialogs.save_answers = {dir.filePath("smooth.mid")};
    click(tab.save_button);
    QFile file(dir.filePath("smooth.mid"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const formats::Bytes bytes = formats::build_midi_file(line, 0, 60, theory::Voicing::smooth);
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<qsizetype>(bytes.size())));
}

TEST_F(VoicingTest, AVoicingChosenWhileLoopingIsHeardFromTheNextPass) {
    tab.style_var->setCurrentText("ジャズ");
    click(tab.generate_button);  // Dm G C Am
    tab.loop_var->setChecked(true);
    play();
    next_chord();  // G, as spelled
    smooth();
    EXPECT_EQ(chord_notes_sounding(), (std::vector<int>{67, 71, 74})) << "the chord was cut";
    next_chord();
    next_chord();  // this pass ends as it began
    EXPECT_EQ(chord_notes_sounding(), (std::vector<int>{69, 72, 76}));
    next_chord();  // the next pass's Dm, led from that Am
    const theory::SheetChords line = support::generated("Dm G C Am");
    const std::vector<int> am{69, 72, 76};
    EXPECT_EQ(chord_notes_sounding(), theory::voice(line, theory::Voicing::smooth, am).front());
}

TEST_F(VoicingTest, AnEditWhileLoopingIsHeardFromTheNextPassAndCutsNothing) {
    tab.loop_var->setChecked(true);
    play();
    next_chord();  // G sounds
    std::size_t sent = out.sent.size();
    tab.result_var->set_selected(3);
    tab.palette->choose(1);  // F becomes Dm, and G sounds on
    EXPECT_EQ(tab.result_var->selected(), 4) << "the next chord is not written after it";
    tab.editor->remove_chord(0);  // C goes: the line's chords move up a place
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(out.sent.size(), sent) << "the chord sounding was cut, or another sounded";
    EXPECT_EQ(tab.result_var->text(), "G → Am → Dm");
    // The rest of this pass plays what it began with, and marks nothing in the line, whose
    // places no longer match it.
    next_chord();
    EXPECT_EQ(chord_notes_sounding(), (std::vector<int>{69, 72, 76}));  // Am
    EXPECT_EQ(red_chords(), std::vector<int>{});
    next_chord();
    EXPECT_EQ(chord_notes_sounding(), (std::vector<int>{65, 69, 72}));  // F
    EXPECT_EQ(red_chords(), std::vector<int>{});
    EXPECT_EQ(tab.chord_keyboard->lit_notes(), (std::vector<int>{65, 69, 72}));
    // The next pass plays the line as it is now.
    for (const auto& [index, notes] : std::vector<std::pair<int, std::vector<int>>>{
             {0, {67, 71, 74}}, {1, {69, 72, 76}}, {2, {62, 65, 69}}, {0, {67, 71, 74}}}) {
        next_chord();
        EXPECT_EQ(chord_notes_sounding(), notes) << index;
        EXPECT_EQ(red_chords(), std::vector<int>{index});
        EXPECT_EQ(tab.chord_keyboard->lit_notes(), notes);
    }
}

}  // namespace
