// Naming what sounds: chords by their symbols and inversions, intervals and single notes, and
// names read back through the spelling to the same notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord.h"
#include "theory/naming.h"
#include "theory/vocabulary.h"

namespace {

using support::pitch_classes_of;

TEST(NameNotes, NamesChordsIntervalsAndNotes) {
    const std::vector<std::pair<std::vector<int>, std::string>> cases{
        // chords in root position, by their symbols
        {{60, 64, 67}, "C"},
        {{62, 65, 69, 72}, "Dm7"},
        {{66, 69, 72}, "F#dim"},
        {{67, 71, 74, 77}, "G7"},
        {{60, 64, 67, 71}, "Cmaj7"},
        {{71, 74, 77, 80}, "Bdim7"},
        {{60, 65, 67}, "Csus4"},
        {{60, 64, 67, 70, 74}, "C9"},
        {{60, 64, 68}, "Caug"},
        {{60, 64, 67, 69}, "C6"},
        {{60, 63, 67, 69}, "Cm6"},
        {{71, 74, 77, 81}, "Bm7b5"},
        {{60, 62, 67}, "Csus2"},
        {{60, 64, 67, 62}, "Cadd9"},
        {{62, 65, 69, 72, 76}, "Dm9"},
        // black-key roots as musicians write them, by family
        {{70, 74, 77}, "Bb"},
        {{70, 74, 77, 81}, "Bbmaj7"},
        {{61, 64, 68}, "C#m"},
        {{63, 66, 70}, "Ebm"},
        {{68, 71, 75}, "G#m"},
        {{63, 66, 69}, "D#dim"},
        {{66, 69, 72, 75}, "F#dim7"},
        {{61, 65, 68, 71}, "Db7"},
        // inversions, with the lowest note after a slash, spelled as the chord's tone
        {{64, 67, 72}, "C/E"},
        {{59, 62, 65, 67}, "G7/B"},
        {{64, 67, 69, 72}, "Am7/E"},  // the same notes as C6/E: the commoner chord names it
        {{57, 60, 64, 67}, "Am7"},    // and in root position each is itself
        {{62, 67, 72}, "Gsus4/D"},    // Csus2/D too: the suspended fourth comes first
        {{57, 60, 63, 67}, "Am7b5"},  // Cm6 over A
        {{60, 63, 68}, "Ab/C"},
        {{58, 63, 67}, "Eb/Bb"},
        {{59, 61, 65, 68}, "Db7/Cb"},
        {{61, 65, 70}, "Bbm/Db"},
        {{55, 64, 68, 71, 74}, "E7#9/G"},  // its sharp ninth would be F##
        // doubled notes and notes spread over octaves change nothing
        {{48, 60, 64, 67, 72, 76}, "C"},
        {{40, 60, 67, 72, 79}, "C/E"},
        {{36, 55, 64, 70, 86}, "C9"},
        {{67, 60, 64}, "C"},  // in any order
        // two pitch classes: the interval from the lowest note up to the other's lowest
        {{60, 61}, "短2度"},
        {{60, 62}, "長2度"},
        {{60, 63}, "短3度"},
        {{60, 64}, "長3度"},
        {{60, 65}, "完全4度"},
        {{60, 66}, "増4度"},
        {{60, 67}, "完全5度"},
        {{60, 68}, "短6度"},
        {{60, 69}, "長6度"},
        {{60, 70}, "短7度"},
        {{60, 71}, "長7度"},
        {{60, 76}, "長10度"},
        {{60, 60, 64}, "長3度"},  // the same note twice is one note
        {{60, 64, 72}, "長3度"},  // an octave above the lowest changes nothing
        {{60, 72, 76}, "長10度"},
        {{60, 67, 72}, "完全5度"},
        {{64, 72, 76, 84}, "短6度"},
        // one pitch class: a note by its name, several octaves of it as their span
        {{60}, "C4"},
        {{61}, "C#4"},
        {{0}, "C-1"},
        {{127}, "G9"},
        {{60, 72}, "完全8度"},
        {{48, 72}, "完全15度"},
        {{60, 72, 84}, "完全15度"},
        {{24, 60, 72, 96}, "完全43度"},
        // three pitch classes or more the vocabulary does not know: the notes, lowest first
        {{62, 60, 61}, "C4 C#4 D4"},
        {{60, 61, 62, 63, 73}, "C4 C#4 D4 D#4 C#5"},
        {{}, ""},
        {{-1, 128, 60}, "C4"},  // outside MIDI's notes: left out
        {{-1, 128}, ""},
    };
    for (const auto& [notes, name] : cases) {
        EXPECT_EQ(theory::name_notes(notes), name) << ::testing::PrintToString(notes);
    }
}

TEST(NameNotes, NamesChordsWithTheTonesTheyMayGoWithout) {
    const std::vector<std::tuple<std::vector<int>, std::string, std::string_view>> cases{
        {{62, 66, 72}, "D7", "7"},      // no fifth
        {{60, 64, 70, 74}, "C9", "9"},  // no fifth
        {{60, 63, 70}, "Cm7", "m7"},
        {{60, 64, 71}, "Cmaj7", "maj7"},
        {{60, 64, 74}, "Cadd9", "add9"},
        {{60, 64, 70, 77}, "C11", "11"},        // no fifth and no ninth
        {{60, 64, 70, 81}, "C13", "13"},        // no fifth and no ninth
        {{57, 60, 67, 71, 78}, "Am13", "m13"},  // no fifth
        {{60, 64, 67, 70, 77}, "C11", "11"},    // no ninth
        {{56, 62, 64}, "E7/G#", "7"},           // on another root than the lowest note
        {{60, 64, 70, 75}, "C7#9", "7#9"},
    };
    for (const auto& [notes, name, quality] : cases) {
        const std::optional<theory::IdentifiedChord> chord = theory::identify_chord(notes);
        ASSERT_TRUE(chord) << name;
        EXPECT_EQ(chord->name, name);
        EXPECT_EQ(chord->quality, quality) << name;
        EXPECT_TRUE(chord->tones_left_out) << name;
        EXPECT_EQ(theory::name_notes(notes), name);
    }
    // a complete chord is preferred on any root to one with tones left out on the lowest note
    const std::optional<theory::IdentifiedChord> complete =
        theory::identify_chord(std::vector<int>{60, 65, 70});
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->name, "Fsus4/C");  // not C7sus4 without its fifth
    EXPECT_FALSE(complete->tones_left_out);
}

TEST(NoteName, NamesAnyIntByFloorDivision) {
    const std::vector<std::pair<int, std::string>> cases{
        {60, "C4"},
        {61, "C#4"},
        {0, "C-1"},
        {11, "B-1"},
        {-1, "B-2"},
        {-12, "C-2"},
        {-13, "B-3"},
        {127, "G9"},
        {128, "G#9"},
        {INT_MAX, "G178956969"},
        {INT_MIN, "E-178956972"},
    };
    for (const auto& [note, name] : cases) {
        EXPECT_EQ(theory::note_name(note), name) << note;
    }
}

// The same voicing spread over octaves above its bass, and with notes doubled.
std::vector<std::vector<int>> arrangements(const std::vector<int>& voicing) {
    std::vector<int> spread{voicing.front() - 12};
    for (std::size_t k = 1; k < voicing.size(); ++k) {
        spread.push_back(voicing[k] + 12 * static_cast<int>(k % 3));
    }
    std::vector<int> doubled = voicing;
    doubled.push_back(voicing.front() + 24);
    doubled.push_back(voicing.back() + 12);
    doubled.push_back(voicing[1]);
    return {voicing, spread, doubled};
}

// Each tone of the chord as the bass, the others above it within the octave.
std::vector<int> over_tone(int root, std::span<const int> intervals, std::size_t bass_tone) {
    const int bass = 48 + (root + intervals[bass_tone]) % 12;
    std::vector<int> notes{bass};
    for (int step : intervals) {
        const int note = bass + ((root + step - bass) % 12 + 12) % 12;
        if (note != bass) {
            notes.push_back(note);
        }
    }
    return notes;
}

TEST(NameNotes, NamesEveryQualityOfTheVocabularyInEveryInversion) {
    struct Case {
        int root;
        std::vector<int> intervals;
        std::vector<std::string> names;  // with each tone in turn as the bass
    };
    const std::vector<Case> cases{
        {8, {0, 4, 7}, {"Ab", "Ab/C", "Ab/Eb"}},
        {1, {0, 3, 7}, {"C#m", "C#m/E", "C#m/G#"}},
        {1, {0, 4, 7, 10}, {"Db7", "Db7/F", "Db7/Ab", "Db7/Cb"}},
        {0, {0, 3, 7, 10}, {"Cm7", "Eb6", "Cm7/G", "Cm7/Bb"}},
        {10, {0, 4, 7, 11}, {"Bbmaj7", "Bbmaj7/D", "Bbmaj7/F", "Bbmaj7/A"}},
        {6, {0, 3, 6}, {"F#dim", "F#dim/A", "F#dim/C"}},
        {1, {0, 3, 6, 9}, {"C#dim7", "Edim7", "Gdim7", "A#dim7"}},
        {8, {0, 3, 6, 10}, {"G#m7b5", "Bm6", "G#m7b5/D", "G#m7b5/F#"}},
        {0, {0, 5, 7}, {"Csus4", "Fsus2", "Csus4/G"}},
        {0, {0, 2, 7}, {"Csus2", "Gsus4/D", "Gsus4"}},
        {4, {0, 4, 8}, {"Eaug", "Abaug", "Caug"}},
        {0, {0, 4, 7, 9}, {"C6", "Am7/E", "Am7/G", "Am7"}},
        {0, {0, 3, 7, 9}, {"Cm6", "Am7b5/Eb", "Am7b5/G", "Am7b5"}},
        {3, {0, 4, 7, 10, 14}, {"Eb9", "Eb9/G", "Eb9/Bb", "Eb9/Db", "Eb9/F"}},
        {0, {0, 4, 7, 14}, {"Cadd9", "Cadd9/E", "Cadd9/G", "Cadd9/D"}},
        {2, {0, 3, 7, 10, 14}, {"Dm9", "Dm9/F", "Dm9/A", "Dm9/C", "Dm9/E"}},
        {5, {0, 4, 7, 11, 14}, {"Fmaj9", "Fmaj9/A", "Fmaj9/C", "Fmaj9/E", "Fmaj9/G"}},
        {7, {0, 5, 7, 10}, {"G7sus4", "G7sus4/C", "G7sus4/D", "G7sus4/F"}},
        {0, {0, 4, 7, 9, 14}, {"C6/9", "C6/9/E", "C6/9/G", "C6/9/A", "D9sus4"}},
        {5, {0, 3, 7, 9, 14}, {"Fm6/9", "Fm6/9/Ab", "Fm6/9/C", "Fm6/9/D", "Fm6/9/G"}},
        {10, {0, 3, 7, 14}, {"Bbmadd9", "Bbmadd9/Db", "Bbmadd9/F", "Bbmadd9/C"}},
        {0, {0, 3, 7, 11}, {"Cm(maj7)", "Cm(maj7)/Eb", "Cm(maj7)/G", "Cm(maj7)/B"}},
        {0, {0, 4, 7, 10, 14, 17}, {"C11", "C11/E", "C11/G", "C11/Bb", "C11/D", "C11/F"}},
        {9, {0, 3, 7, 10, 14, 17}, {"Am11", "Am11/C", "Am11/E", "Am11/G", "Am11/B", "Am11/D"}},
        {7, {0, 4, 7, 10, 14, 21}, {"G13", "G13/B", "G13/D", "G13/F", "G13/A", "G13/E"}},
        {2, {0, 3, 7, 10, 14, 21}, {"Dm13", "Dm13/F", "Dm13/A", "Dm13/C", "Dm13/E", "Dm13/B"}},
        {0, {0, 5, 7, 10, 14}, {"C9sus4", "Bb6/9/F", "Bb6/9/G", "Bb6/9", "Bb6/9/D"}},
        {7, {0, 4, 7, 10, 13}, {"G7b9", "G7b9/B", "G7b9/D", "G7b9/F", "G7b9/Ab"}},
        {4, {0, 4, 7, 10, 15}, {"E7#9", "E7#9/G#", "E7#9/B", "E7#9/D", "E7#9/G"}},
        {0, {0, 4, 8, 10}, {"C7#5", "C7#5/E", "C7#5/G#", "C7#5/Bb"}},
        {0, {0, 4, 8, 10, 15}, {"C7#5#9", "C7#5#9/E", "C7#5#9/G#", "C7#5#9/Bb", "C7#5#9/D#"}},
        {0, {0, 4, 6, 10}, {"C7b5", "F#7b5/E", "F#7b5", "C7b5/Bb"}},  // the root nearest above
        {8, {0, 4, 8, 11}, {"Abmaj7#5", "Abmaj7#5/C", "Abmaj7#5/E", "Abmaj7#5/G"}},
        {2, {0, 4, 7, 10, 18}, {"D7#11", "D7#11/F#", "D7#11/A", "D7#11/C", "D7#11/G#"}},
        {5,
         {0, 4, 7, 11, 18},
         {"Fmaj7#11", "Fmaj7#11/A", "Fmaj7#11/C", "Fmaj7#11/E", "Fmaj7#11/B"}},
    };
    std::set<std::string_view> named;
    for (const Case& c : cases) {
        ASSERT_EQ(c.names.size(), c.intervals.size()) << c.names.front();
        for (std::size_t tone = 0; tone < c.intervals.size(); ++tone) {
            for (const std::vector<int>& notes :
                 arrangements(over_tone(c.root, c.intervals, tone))) {
                EXPECT_EQ(theory::name_notes(notes), c.names[tone])
                    << ::testing::PrintToString(notes);
            }
        }
        const std::optional<theory::IdentifiedChord> chord =
            theory::identify_chord(over_tone(c.root, c.intervals, 0));
        ASSERT_TRUE(chord) << c.names.front();
        EXPECT_EQ(chord->root, c.root);
        EXPECT_EQ(chord->bass, c.root);
        EXPECT_FALSE(chord->tones_left_out);
        named.insert(chord->quality);
    }
    // a row for every quality the vocabulary holds
    for (const theory::ChordQuality& quality : theory::VOCABULARY) {
        EXPECT_TRUE(named.contains(quality.suffix)) << quality.suffix;
    }
}

TEST(NameNotes, NamesFromTheSpellingReadBackToTheSameNotesForEveryRuleAndRoot) {
    // roots as the names write them, by the family of the chord's third
    constexpr std::array<std::string_view, 12> major{"C",  "Db", "D",  "Eb", "E",  "F",
                                                     "F#", "G",  "Ab", "A",  "Bb", "B"};
    constexpr std::array<std::string_view, 12> minor{"C",  "C#", "D",  "Eb", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "Bb", "B"};
    constexpr std::array<std::string_view, 12> diminished{"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};
    for (const theory::QualityRule& rule : theory::QUALITY_RULES) {
        const bool is_diminished =
            rule.marker.find("dim") != std::string_view::npos || rule.marker == "m7b5";
        const auto& spelled = is_diminished ? diminished : rule.minor_third ? minor : major;
        for (const theory::RootNote& root : theory::NOTE_MAP) {
            const std::string symbol = std::string(root.root) + std::string(rule.marker);
            const std::vector<int> notes = theory::chord_to_notes(symbol);
            const int pc = root.note % 12;
            const std::set<int> classes = pitch_classes_of(symbol);
            // in root position, doubled or spread: the symbol, its root as the family spells it
            for (const std::vector<int>& voicing : arrangements(notes)) {
                const std::optional<theory::IdentifiedChord> chord =
                    theory::identify_chord(voicing);
                ASSERT_TRUE(chord) << symbol;
                EXPECT_EQ(chord->root, pc) << symbol;
                EXPECT_EQ(chord->bass, pc) << symbol;
                EXPECT_EQ(chord->quality, rule.marker) << symbol;
                EXPECT_EQ(
                    theory::name_notes(voicing),
                    std::string(spelled[static_cast<std::size_t>(pc)]) + std::string(rule.marker));
            }
            // every inversion: a name whose quality the spelling has a rule for reads back by
            // that rule to the same notes
            for (std::size_t tone = 0; tone < notes.size(); ++tone) {
                const std::vector<int> inverted = over_tone(pc, rule.intervals, tone);
                for (const std::vector<int>& voicing : arrangements(inverted)) {
                    const std::string name = theory::name_notes(voicing);
                    const std::optional<theory::IdentifiedChord> chord =
                        theory::identify_chord(voicing);
                    ASSERT_TRUE(chord) << symbol << " as " << name;
                    // named by a quality the spelling has a rule for (not, say, Eb6 for Cm7/Eb)
                    const bool spelled_alike = std::ranges::any_of(
                        theory::QUALITY_RULES,
                        [&](const theory::QualityRule& r) { return r.marker == chord->quality; });
                    if (spelled_alike) {
                        EXPECT_EQ(theory::quality_rule(name).marker, chord->quality) << name;
                        EXPECT_EQ(pitch_classes_of(name), classes) << symbol << " as " << name;
                    }
                }
            }
        }
    }
}

}  // namespace
