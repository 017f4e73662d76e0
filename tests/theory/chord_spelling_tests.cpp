// Chord spelling: the notes each quality rule gives on each root, whatever the text, and the
// rule that decides them.
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "theory/chord.h"
#include "theory/progression.h"

namespace {

using theory::chord_to_notes;

struct SpellingCase {
    std::string chord;
    std::vector<int> notes;
};

std::ostream& operator<<(std::ostream& out, const SpellingCase& c) {
    return out << '"' << c.chord << '"';
}

class ChordSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(ChordSpelling, GivesTheRuleNotesOnTheRoot) {
    EXPECT_EQ(chord_to_notes(GetParam().chord), GetParam().notes) << "chord: " << GetParam().chord;
}

INSTANTIATE_TEST_SUITE_P(
    EveryRule, ChordSpelling,
    testing::Values(
        // major and minor triads, sharps and flats
        SpellingCase{"C", {60, 64, 67}}, SpellingCase{"F", {65, 69, 72}},
        SpellingCase{"Bb", {70, 74, 77}}, SpellingCase{"Dm", {62, 65, 69}},
        SpellingCase{"Am", {69, 72, 76}}, SpellingCase{"Gm", {67, 70, 74}},
        SpellingCase{"Db", {61, 65, 68}}, SpellingCase{"G#m", {68, 71, 75}},
        // diminished triads and sevenths: "dim7" wins over the "m7" it contains
        SpellingCase{"Bdim", {71, 74, 77}}, SpellingCase{"F#dim", {66, 69, 72}},
        SpellingCase{"Edim", {64, 67, 70}}, SpellingCase{"Bdim7", {71, 74, 77, 80}},
        SpellingCase{"F#dim7", {66, 69, 72, 75}},
        // half-diminished sevenths: "m7b5" wins over the "m7" it contains, "dim7" over both
        SpellingCase{"Bm7b5", {71, 74, 77, 81}}, SpellingCase{"F#m7b5", {66, 69, 72, 76}},
        SpellingCase{"Cdim7b5", {60, 63, 66, 69}}, SpellingCase{"Cm7b", {60, 63, 67, 70}},
        // sevenths
        SpellingCase{"Cmaj7", {60, 64, 67, 71}}, SpellingCase{"Bbmaj7", {70, 74, 77, 81}},
        SpellingCase{"Dm7", {62, 65, 69, 72}}, SpellingCase{"G7", {67, 71, 74, 77}},
        SpellingCase{"E7", {64, 68, 71, 74}},
        // suspended, ninths (a minor ninth sounds as a dominant ninth), no thirteenth rule
        SpellingCase{"Csus4", {60, 65, 67}}, SpellingCase{"Asus4", {69, 74, 76}},
        SpellingCase{"C9", {60, 64, 67, 70, 74}}, SpellingCase{"Dm9", {62, 66, 69, 72, 76}},
        SpellingCase{"G13", {67, 71, 74}},
        // the highest possible chord stays inside the MIDI range
        SpellingCase{"B9", {71, 75, 78, 81, 85}},
        // roots the table does not know count as C; the quality still applies
        SpellingCase{"H7", {60, 64, 67, 70}}, SpellingCase{"E#", {60, 64, 67}},
        SpellingCase{"Cb", {60, 64, 67}}, SpellingCase{"", {60, 64, 67}},
        // the root takes the whole run of accidentals: "Bbb" is no root of the table, not Bb + "b7"
        SpellingCase{"Bbb7", {60, 64, 67, 70}}, SpellingCase{"F##m", {60, 63, 67}},
        SpellingCase{"#", {60, 64, 67}}, SpellingCase{"c", {60, 64, 67}},
        SpellingCase{"am7", {60, 63, 67, 70}},
        SpellingCase{"m", {60, 64, 67}} /* "m" is the root */, SpellingCase{"7", {60, 64, 67, 70}},
        SpellingCase{"\xE3\x83\x89m", {60, 64, 67}}  // a non-ASCII letter is no root
        ));

TEST(ChordSpellingOfAnyText, StaysWithinThreeToFiveNotesInRange) {
    std::string long_text(4096, 'x');
    long_text += "dim7";
    const std::vector<std::string> odd_texts{
        long_text, std::string(10000, '#'), std::string("\0m7", 3), "\xFF\xFE", "  C", "Bbbbbbb9",
        "ＣＭ７"};
    for (const std::string& text : odd_texts) {
        const std::vector<int> notes = chord_to_notes(text);
        EXPECT_GE(notes.size(), 3u);
        EXPECT_LE(notes.size(), 5u);
        for (int note : notes) {
            EXPECT_GE(note, 60);
            EXPECT_LE(note, 85);
        }
    }
    EXPECT_EQ(chord_to_notes(long_text), (std::vector<int>{60, 63, 66, 69}));
}

TEST(QualityRule, NamesTheRuleThatDecidesTheSound) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Bm7b5", "m7b5"},
        {"Bdim7", "dim7"},
        {"Bdim", "dim"},
        {"Dm7", "m7"},
        {"G7", "7"},
        {"Cmaj7", "maj7"},
        {"Csus4", "sus4"},
        {"Dm9", "9"},
        {"Am", "m"},
        {"G13", ""},
        {"C", ""},
        {"", ""},
        {"m7b5", "7"} /* "m" is the root */,
        {"Cm(maj7)", "maj7"},
        {"Cmaj9", "9"},
        {"C7sus4", "7"},
    };
    for (const auto& [chord, rule] : cases) {
        EXPECT_EQ(theory::quality_rule(chord).marker, rule) << chord;
    }
}

TEST(QualityRule, NoChordTheGeneratorWritesReadsAsHalfDiminished) {
    // Every other rule keeps its place, so a chord the new rule does not take sounds as before.
    auto check = [](std::span<const std::string_view> chords) {
        for (std::string_view chord : chords) {
            EXPECT_NE(theory::quality_rule(chord).marker, "m7b5") << chord;
        }
    };
    for (const auto& diatonic : theory::DIATONIC_CHORDS) {
        check(diatonic.chords);
    }
    for (const auto& extended : theory::EXTENDED_CHORDS) {
        check(extended.chords);
    }
}

}  // namespace
