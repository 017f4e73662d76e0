// Transposing a lead sheet: every generated sheet keeps its numerals and sound, and roots are
// spelled as the new key writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord.h"
#include "theory/key.h"
#include "theory/lead_sheet.h"
#include "theory/progression.h"

namespace {

using support::numerals_of;
using support::sheet;
using support::text_of;
using theory::generate_progression;

// Every chord the generator writes, as sheets in their keys.
std::vector<theory::LeadSheet> generated_sheets() {
    std::vector<theory::LeadSheet> sheets;
    std::mt19937 random(1);
    for (const auto& diatonic : theory::DIATONIC_CHORDS) {
        const std::string key(diatonic.key);
        for (const auto& progression : theory::PROGRESSIONS) {
            sheets.push_back({key, theory::generated_chords(generate_progression(
                                       key, progression.style, theory::MODE_FIXED, random))});
        }
        sheets.push_back({key, theory::generated_chords(theory::ChordList(diatonic.chords.begin(),
                                                                          diatonic.chords.end()))});
        const auto& extended =
            *std::ranges::find(theory::EXTENDED_CHORDS, diatonic.key, &theory::ExtendedChords::key);
        sheets.push_back({key, theory::generated_chords(theory::ChordList(extended.chords.begin(),
                                                                          extended.chords.end()))});
    }
    return sheets;
}

std::vector<std::set<int>> sounding(const theory::SheetChords& chords, int semitones) {
    std::vector<std::set<int>> classes;
    for (const theory::SheetChord& chord : chords) {
        std::set<int> moved;
        for (int note : theory::chord_notes(chord)) {
            moved.insert((note + semitones) % 12);
        }
        classes.push_back(moved);
    }
    return classes;
}

TEST(Transposition, MovesEveryGeneratedSheetKeepingItsNumeralsAndSound) {
    for (const theory::LeadSheet& sheet : generated_sheets()) {
        for (int semitones = 0; semitones < 12; ++semitones) {
            const theory::LeadSheet moved = theory::transpose(sheet, semitones);
            const std::string label = sheet.key + " " + text_of(sheet.chords) + " up " +
                                      std::to_string(semitones) + ": " + text_of(moved.chords);
            const std::optional<theory::Key> key = theory::parse_key(moved.key);
            ASSERT_TRUE(key) << label;
            EXPECT_EQ(key->tonic_pitch_class(),
                      (theory::parse_key(sheet.key)->tonic_pitch_class() + semitones) % 12);
            EXPECT_EQ(key->mode(), theory::parse_key(sheet.key)->mode());
            for (const std::string& chord : theory::symbols(moved.chords)) {
                EXPECT_TRUE(theory::find_root_note(theory::chord_root(chord))) << label;
            }
            EXPECT_EQ(numerals_of(moved.chords, moved.key), numerals_of(sheet.chords, sheet.key))
                << label;
            EXPECT_EQ(sounding(moved.chords, 0), sounding(sheet.chords, semitones)) << label;
            EXPECT_EQ(theory::transpose(moved, 12 - semitones), sheet) << label;
            EXPECT_EQ(theory::transpose(moved, -semitones), sheet) << label;
            EXPECT_EQ(theory::transpose(moved, 12), moved) << label;
        }
        EXPECT_EQ(theory::transpose(sheet, 12), sheet);
        EXPECT_EQ(theory::transpose(sheet, 0), sheet);
    }
}

TEST(Transposition, TakesAnyNumberOfSemitonesModTwelve) {
    const theory::LeadSheet sheet = support::sheet("Am", "Am Dm7 E7 G#dim");
    for (int semitones : {-13, -12, -7, -1, 1, 5, 11, 23, 1200}) {
        EXPECT_EQ(theory::transpose(sheet, semitones),
                  theory::transpose(sheet, ((semitones % 12) + 12) % 12))
            << semitones;
    }
    EXPECT_EQ(theory::transpose(sheet, INT_MAX), theory::transpose(sheet, INT_MAX % 12));
    EXPECT_EQ(theory::transpose(sheet, INT_MIN), theory::transpose(sheet, 12 + INT_MIN % 12));
}

TEST(Transposition, SpellsRootsAsHandCheckedCasesSay) {
    struct Case {
        const char* key;
        const char* chords;
        int semitones;
        const char* moved_key;
        const char* moved;
    };
    const std::vector<Case> cases{
        {"C", "C G Am F", 2, "D", "D A Bm G"},
        {"C", "C G Am F", 3, "Eb", "Eb Bb Cm Ab"},
        {"C", "C G Am F", -1, "B", "B F# G#m E"},
        // six sharps or six flats: the spelling with fewer enharmonic roots, F# or Ebm on a tie
        {"C", "C F G", 6, "F#", "F# B C#"},               // Gb would write Cb as B
        {"C", "C Em G Bdim", 6, "Gb", "Gb Bbm Db Fdim"},  // F# would write E#dim as Fdim
        {"C", "C F G Bdim", 6, "F#", "F# B C# Fdim"},     // one each: a tie
        {"Am", "Am F G", 6, "D#m", "D#m B C#"},           // Ebm would write Cb as B
        {"Am", "Am Bdim C", 6, "Ebm", "Ebm Fdim Gb"},     // D#m would write E#dim as Fdim
        {"Am", "Am Bdim F", 6, "Ebm", "Ebm Fdim B"},      // one each: a tie
        {"F", "F C Bb", 1, "F#", "F# C# B"},              // Gb would write Cb as B
        {"G", "G C D", -1, "F#", "F# B C#"},
        {"Gb", "Gb B Db", 0, "Gb", "Gb B Db"},  // a B written as B keeps its letter
        // roots outside the scale keep their letter's degree and alteration
        {"C", "C Bb F C", 2, "D", "D C G D"},
        {"C", "C Eb Ab Bb", 9, "A", "A C F G"},
        {"C", "C F#dim7 G", 1, "Db", "Db Gdim7 Ab"},
        {"Am", "Am G#dim E7", 3, "Cm", "Cm Bdim G7"},
        {"C", "C Db7", 6, "F#", "F# G7"},
        {"C", "C Eb Bb", 7, "G", "G Bb F"},           // flats in a key of sharps
        {"C", "C C#dim7 Dm", 5, "F", "F F#dim7 Gm"},  // and sharps in a key of flats
        // unless the table lacks that spelling: the pitch by its own name
        {"C", "C F#", 6, "Gb", "Gb C"},           // B# in F#, C in Gb
        {"C", "C F# F G", 6, "F#", "F# C B C#"},  // one each again: B# and Cb
        {"F", "F C E", 1, "Gb", "Gb Db F"},       // E is the seventh: F in Gb
        // quality text as written; unknown roots count as C
        {"C", "Cmaj7 Dm9 G13 Bm7b5 Csus4", 5, "F", "Fmaj7 Gm9 C13 Em7b5 Fsus4"},
        {"C", "H7 am7", 2, "D", "D7 Dm7"},
        {"Am", "G/B Em(add9)", 2, "Bm", "A/B F#m(add9)"},
    };
    for (const Case& c : cases) {
        const theory::LeadSheet moved = theory::transpose(sheet(c.key, c.chords), c.semitones);
        EXPECT_EQ(moved.key, c.moved_key) << c.chords << " in " << c.key << " by " << c.semitones;
        EXPECT_EQ(text_of(moved.chords), c.moved)
            << c.chords << " in " << c.key << " by " << c.semitones;
    }
}

TEST(Transposition, NamesTheKeyOfSixAccidentalsEvenInPlace) {
    // The palette's I IV V in Gb hold Cb, which the table writes as B: F# writes them all.
    const auto chords = theory::palette("Gb", theory::PaletteChords::triads);
    const theory::LeadSheet sheet{"Gb", {chords[0].chord, chords[3].chord, chords[4].chord}};
    ASSERT_EQ(text_of(sheet.chords), "Gb B Db");
    const theory::LeadSheet moved = theory::transpose(sheet, 0);
    EXPECT_EQ(moved.key, "F#");
    EXPECT_EQ(text_of(moved.chords), "F# B C#");
}

TEST(Transposition, KeepsTheSoundOfTextWithoutARootAndLeavesANonKeyAlone) {
    const theory::SheetChords odd = theory::generated_chords(
        theory::ChordList{"", "7", "#m", "#dim7", "\xE3\x83\x89m7", "H#m", "#", "b"});
    const theory::LeadSheet moved = theory::transpose({"C", odd}, 2);
    EXPECT_EQ(theory::symbols(moved.chords),
              (theory::ChordList{"D", "D7", "D", "Ddim7", "D\xE3\x83\x89m7", "Dm", "D", "D"}));
    EXPECT_EQ(sounding(moved.chords, 0), sounding(odd, 2));
    for (const char* key : {"", "Amin", "Cm7", "H", "Cb"}) {
        const theory::LeadSheet unmoved = sheet(key, "C F# H7");
        EXPECT_EQ(theory::transpose(unmoved, 5), unmoved) << key;
    }
}

}  // namespace
