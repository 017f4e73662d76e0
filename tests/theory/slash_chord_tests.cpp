// How slash chords sound: the bass under the chord as written, and the bass kept lowest when a
// line is voiced smoothly, checked against every placement there is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord_text.h"
#include "theory/sheet_chord.h"
#include "theory/vocabulary.h"
#include "theory/voicing.h"

namespace {

// Tests slash chords in two settings: chord_notes, which places a chord as written, and voice,
// which leads a whole line smoothly. The written form is checked against listed notes, then
// against the plain chord's own notes with the bass put beneath. The smooth form is checked
// against slash_brute_lead, an exhaustive search that shares voice_movement as its measure of
// cost. Each chord of the line is led from the notes voice gave the previous one, so results
// depend on the order of the line. The last test covers an opening chord, which has nothing to be
// led from.
TEST(SlashChords, SoundTheBassBelowTheChordAsWritten) {
    struct Case {
        const char* typed;
        std::vector<int> notes;
    };
    const std::vector<Case> cases{
        {"C/E", {52, 60, 67}},       {"C/G", {55, 60, 64}},
        {"G7/B", {59, 67, 74, 77}},  {"G7/F", {65, 67, 71, 74}},
        {"F/G", {55, 65, 69, 72}},   {"Am/G", {67, 69, 72, 76}},
        {"D7/F#", {54, 62, 69, 72}}, {"Cm6/9/E", {52, 60, 63, 67, 69, 74}},
        {"Bdim/F", {65, 71, 74}},  // its fifth in the bass is not doubled above
        {"C", {60, 64, 67}},         {"C/C", {60, 64, 67}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theory::chord_notes(support::typed(c.typed).at(0)), c.notes) << c.typed;
    }
}

// Builds each quality on C and sets the eleven other pitch classes under it; 0 is skipped because
// it is the root itself. Basses both inside and outside the chord are covered.
TEST(SlashChords, PutAnyBassUnderEveryQualityWithoutLosingATone) {
    for (const theory::ChordQuality& quality : theory::VOCABULARY) {
        const theory::SheetChord plain = support::typed("C" + std::string(quality.suffix)).at(0);
        const std::vector<int> above = theory::chord_notes(plain);
        const std::vector<int> plain_classes = support::sounding_classes(plain);
        const std::set<int> tones(plain_classes.begin(), plain_classes.end());
        for (int bass = 1; bass < 12; ++bass) {
            // The slash chord is built as text and read back, so the reader has to split off the
            // bass correctly even for a suffix that contains a slash, as in Cm6/9/E.
            const std::string name = theory::symbol(plain) + "/" +
                                     std::string(theory::pitch_root(bass, bass != 3 && bass != 10));
            const std::vector<int> notes = theory::chord_notes(support::typed(name).at(0));
            ASSERT_FALSE(notes.empty()) << name;
            EXPECT_EQ(notes[0] % 12, bass) << name;
            // Strictly greater, so the bass may not be doubled at its own pitch either.
            EXPECT_TRUE(std::all_of(notes.begin() + 1, notes.end(), [&](int note) {
                return note > notes[0];
            })) << name;
            std::set<int> expected = tones;
            // Inserting a bass that is already a chord tone leaves the set as it was; a foreign
            // bass adds one class.
            expected.insert(bass);
            const std::vector<int> classes = support::sounding_classes(support::typed(name).at(0));
            EXPECT_EQ(std::set<int>(classes.begin(), classes.end()), expected) << name;
            // the upper voices are the chord in its own places, less the bass's pitch class
            std::vector<int> upper;
            std::ranges::copy_if(above, std::back_inserter(upper),
                                 [&](int note) { return note % 12 != bass; });
            // Dropping the bass's class must leave at least two upper voices, or the full chord is
            // kept. A chord of just C and G over G would be left with C alone, so both notes stay
            // above the bass.
            if (upper.size() < 2) {
                upper = above;
            }
            EXPECT_EQ(std::vector<int>(notes.begin() + 1, notes.end()), upper) << name;
        }
    }
}

// Every placement of the chord's pitch classes in 48..84 with the bass's lowest: the one that
// moves least from `from`, the lower on a tie.
std::vector<int> slash_brute_lead(const std::vector<int>& from, const theory::SheetChord& chord) {
    // Repeated classes are merged first, so each class is placed exactly once and no candidate
    // doubles a note.
    const std::vector<int> classes_with_repeats = support::sounding_classes(chord);
    const std::set<int> classes(classes_with_repeats.begin(), classes_with_repeats.end());
    // Starts from one empty placement, not from none: each round extends what is already there, so
    // an empty list would stay empty. The range holds four Cs and three of each other class, so a
    // C triad has 4 × 3 × 3 = 36 placements.
    std::vector<std::vector<int>> placements{{}};
    for (int pc : classes) {
        std::vector<std::vector<int>> longer;
        for (const std::vector<int>& placed : placements) {
            for (int note = theory::LOWEST_VOICED_NOTE; note <= theory::HIGHEST_VOICED_NOTE;
                 ++note) {
                if (note % 12 == pc) {
                    longer.push_back(placed);
                    longer.back().push_back(note);
                }
            }
        }
        placements = std::move(longer);
    }
    std::vector<int> best;
    std::int64_t least = INT64_MAX;
    for (std::vector<int>& placed : placements) {
        // Sorting has to come first: the bass test reads placed[0] as the lowest note, and the
        // tie-break compares placements from the bottom up.
        std::ranges::sort(placed);
        // A chord without a written bass skips this test, so its inversions all compete on
        // movement alone.
        if (chord.bass && placed[0] % 12 != theory::pitch_class_of(*chord.bass)) {
            continue;
        }
        const std::int64_t cost = theory::voice_movement(from, placed);
        // On equal cost the vectors compare note by note from the lowest, so 48, 64, 67 wins over
        // 52, 55, 60. If no placement has the right bass, the result stays empty.
        if (cost < least || (cost == least && placed < best)) {
            least = cost;
            best = placed;
        }
    }
    return best;
}

TEST(SlashChords, KeepTheirBassLowestInASmoothLine) {
    // Mixes basses that are chord tones, as in C/E, with foreign ones, as in F/G, and includes a
    // plain C, whose lowest note is left free.
    const theory::SheetChords line = support::typed(
        "C/E F/G G7/B C Am/G Dm7/C G7/F C/E Fm/Ab C/G G7/D Cm6/9/E B/D# Em/B F#m7b5/C C/G");
    // Three starting points: nothing to lead from, the two outer limits of the range, and a close
    // four-note chord. The second also has fewer voices than the chords that follow it.
    for (const std::vector<int>& led_from :
         {std::vector<int>{}, std::vector<int>{48, 84}, std::vector<int>{59, 62, 65, 67}}) {
        const auto voiced = theory::voice(line, theory::Voicing::smooth, led_from);
        ASSERT_EQ(voiced.size(), line.size());
        for (std::size_t k = 0; k < line.size(); ++k) {
            const std::string name = theory::symbol(line[k]);
            const std::vector<int>& notes = voiced[k];
            ASSERT_FALSE(notes.empty()) << name;
            EXPECT_TRUE(std::ranges::is_sorted(notes)) << name;
            if (line[k].bass) {
                EXPECT_EQ(notes[0] % 12, theory::pitch_class_of(*line[k].bass)) << name;
            }
            // Compares with the voicing actually returned for the previous chord, so each step
            // must be the least movement from there; nothing here asks for the least total over
            // the line.
            const std::vector<int>& before = k == 0 ? led_from : voiced[k - 1];
            if (before.empty()) {
                // With no earlier notes the opening chord keeps its written places: C/E starts as
                // 52, 60, 67.
                EXPECT_EQ(notes, theory::chord_notes(line[k])) << name;
            } else {
                EXPECT_EQ(notes, slash_brute_lead(before, line[k]))
                    << name << " from " << testing::PrintToString(before);
            }
        }
    }
}

TEST(SlashChords, StartASmoothLineWithinRangeHoweverFarTheBassLiesBelow) {
    // As written, E13/F reaches from F3 to C#6: an octave down puts its bass below C3, yet its
    // notes fit in range otherwise placed. The others fit as written or an octave down.
    for (const char* first : {"E13/F", "A13/B", "Bb13/B", "B13/C", "G11/Ab", "Cm6/9/E"}) {
        // The second chord just makes a line of it; the checks below look at the first.
        const theory::SheetChords line = support::typed(std::string(first) + " C");
        const auto voiced = theory::voice(line, theory::Voicing::smooth);
        const std::vector<int>& notes = voiced.at(0);
        ASSERT_FALSE(notes.empty()) << first;
        // For E13/F the written span is 53 to 85, one above the top of 84, and an octave down it
        // is 41 to 73, below the bottom of 48. Checking the two ends covers all the notes because
        // they are also required to be sorted.
        EXPECT_GE(notes.front(), theory::LOWEST_VOICED_NOTE) << first;
        EXPECT_LE(notes.back(), theory::HIGHEST_VOICED_NOTE) << first;
        EXPECT_TRUE(std::ranges::is_sorted(notes)) << first;
        EXPECT_EQ(notes.front() % 12, theory::pitch_class_of(*line[0].bass)) << first;
        const std::vector<int> written = support::sounding_classes(line[0]);
        std::vector<int> classes;
        for (int note : notes) {
            classes.push_back(note % 12);
        }
        // Guards against fitting the range by dropping a tone. Sets are compared, so where the
        // tones lie, or whether one is doubled, does not matter here.
        EXPECT_EQ(std::set<int>(classes.begin(), classes.end()),
                  std::set<int>(written.begin(), written.end()))
            << first;
    }
}

}  // namespace
