// Transposing chords beyond the key a semitone at a time round the circle, both ways: borrowed
// chords, secondary dominants, inversions and typed slash chords keep their numerals, sound the
// move and are written with the table's roots, and twelve steps bring back what was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord_text.h"
#include "theory/key.h"
#include "theory/lead_sheet.h"
#include "theory/numeral.h"
#include "theory/palette.h"

namespace {

using support::text_of;
using theory::PaletteChords;
using theory::PaletteGroup;

std::vector<std::string> spoken_numerals(const theory::LeadSheet& sheet) {
    const theory::Key key = *theory::parse_key(sheet.key);
    std::vector<std::string> read;
    for (const theory::SheetChord& chord : sheet.chords) {
        const theory::Numeral numeral = theory::numeral(chord, key);
        read.push_back(numeral.text + " " + numeral.spoken);
    }
    return read;
}

std::vector<std::vector<int>> sound_of(const theory::SheetChords& chords, int semitones) {
    std::vector<std::vector<int>> sound;
    for (const theory::SheetChord& chord : chords) {
        sound.push_back(support::sounding_classes(chord, semitones));
    }
    return sound;
}

// Every group's chords of a key, triads and sevenths, a line for each, then each of them in
// every inversion it has.
std::vector<theory::LeadSheet> palette_sheets(const std::string& key) {
    std::vector<theory::LeadSheet> sheets;
    theory::SheetChords inversions;
    for (PaletteGroup group :
         {PaletteGroup::diatonic, PaletteGroup::borrowed, PaletteGroup::secondary}) {
        for (PaletteChords kind : {PaletteChords::triads, PaletteChords::sevenths}) {
            theory::LeadSheet sheet{key, {}};
            for (const theory::PaletteChord& offered : theory::palette(key, group, kind)) {
                sheet.chords.push_back(offered.chord);
                for (std::size_t k = 1; k < theory::inversion_count(offered.chord); ++k) {
                    inversions.push_back(theory::inverted(offered.chord, k));
                }
            }
            sheets.push_back(sheet);
        }
    }
    for (std::size_t at = 0; at < inversions.size(); at += theory::MAX_CHORDS) {
        const auto from = inversions.begin() + static_cast<std::ptrdiff_t>(at);
        const auto to = inversions.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                 at + theory::MAX_CHORDS, inversions.size()));
        sheets.push_back({key, theory::SheetChords(from, to)});
    }
    return sheets;
}

// Steps `step` semitones at a time twelve times: every step keeps the numerals, sounds the move
// and writes only roots of the table.
theory::LeadSheet walk(const theory::LeadSheet& sheet, int step) {
    const std::vector<std::string> numerals = spoken_numerals(sheet);
    const int tonic = theory::parse_key(sheet.key)->tonic_pitch_class();
    theory::LeadSheet moved = sheet;
    for (int steps = 1; steps <= 12; ++steps) {
        moved = theory::transpose(moved, step);
        // built only for a failure's message
        const auto label = [&] {
            return sheet.key + ": " + text_of(sheet.chords) + " by " +
                   std::to_string(steps * step) + " in " + moved.key + ": " + text_of(moved.chords);
        };
        const std::optional<theory::Key> key = theory::parse_key(moved.key);
        if (!key) {
            ADD_FAILURE() << label();
            return moved;
        }
        EXPECT_EQ(key->tonic_pitch_class(), ((tonic + steps * step) % 12 + 12) % 12) << label();
        EXPECT_EQ(spoken_numerals(moved), numerals) << label();
        EXPECT_EQ(sound_of(moved.chords, 0), sound_of(sheet.chords, steps * step)) << label();
        for (const std::string& symbol : theory::symbols(moved.chords)) {
            const std::optional<theory::SheetChord> typed = theory::read_chord(symbol);
            EXPECT_TRUE(typed) << symbol << " in " << label();
        }
    }
    return moved;
}

TEST(ChromaticTransposition, KeepsEveryPaletteGroupsNumeralsRoundTheCircleBothWays) {
    for (const auto* names : {&theory::MAJOR_KEY_NAMES, &theory::MINOR_KEY_NAMES}) {
        for (const theory::KeyNames& names_of_key : *names) {
            const std::string key(names_of_key.name);
            for (const theory::LeadSheet& sheet : palette_sheets(key)) {
                ASSERT_FALSE(sheet.chords.empty()) << key;
                // On a tonic of two names the chords choose it: F#'s dominants D# E# F# G# A#
                // come back as Gb's Eb F Gb Ab Bb, which need no enharmonic.
                const theory::LeadSheet back =
                    names_of_key.other.empty() ? sheet : theory::transpose(sheet, 0);
                EXPECT_EQ(walk(sheet, 1), back) << key;
                EXPECT_EQ(walk(sheet, -1), back) << key;
            }
        }
    }
}

TEST(ChromaticTransposition, KeepsTypedSlashChordsNumeralsRoundTheCircleBothWays) {
    const std::vector<theory::LeadSheet> sheets{
        {"C", support::typed("C/E G7/B Am/G F/G D7/F# Cm6/9/E Bb/D Fm/Ab C/Bb A7/C# Dm9/C")},
        {"Am", support::typed("Am/C E/G# G#dim/B B7/D# Dm/G C#m/E F/A Bb/D E7/D")},
        {"Eb", support::typed("Eb/G Bb7/Ab Cm/Bb Db/F B/Eb Abm/B")},
        {"F#m", support::typed("F#m/A C#7/F D/E Fdim/D E/G# A7/C#")},
        // spelled by another letter than the scale's note they sound: the spelling comes back
        {"G", support::typed("G Gb7 Ab/G# B")},
        {"F", support::typed("F A# Db/C# E")},
    };
    for (const theory::LeadSheet& sheet : sheets) {
        EXPECT_EQ(walk(sheet, 1), sheet);
        EXPECT_EQ(walk(sheet, -1), sheet);
    }
}

}  // namespace
