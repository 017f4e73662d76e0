// Editing a lead sheet: writing at a place within thirty-two chords, removing one, and the
// palette of each key's triads and sevenths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord.h"
#include "theory/key.h"
#include "theory/lead_sheet.h"
#include "theory/timeline.h"

namespace {

using support::every_key;
using support::pitch_classes_of;
using support::sheet;

// Runs the editing functions on const sheets and compares what they return, then checks the
// palette. Writing answers with an optional that is empty when the place is refused, while
// removing and setting a length answer with a sheet, unchanged if the place is out of range. The
// palette tests join symbols or numerals into one line, so a single comparison covers content and
// order; tables fix the spelling, and loops over every_key check the same chords against the
// scale. This helper numbers its chords C0, C1 and so on, so that a moved or lost chord shows in a
// comparison.
theory::LeadSheet sheet_of(std::string key, std::size_t chords) {
    theory::LeadSheet sheet{std::move(key), {}};
    for (std::size_t i = 0; i < chords; ++i) {
        sheet.chords.push_back(theory::generated_chord("C" + std::to_string(i)));
    }
    return sheet;
}

TEST(LeadSheetEditing, WritesAtTheCursorWithinThirtyTwoChords) {
    struct Case {
        std::size_t size;
        std::size_t at;
        std::optional<std::size_t> changed;  // the chord that becomes "G7", if any
    };
    // A place equal to the size appends, and one beyond it would leave a gap and is refused. A
    // full sheet of 32 can still be overwritten, but one of 40 is refused even at place 3, which
    // exists. SIZE_MAX would wrap to 0 if the check added one to the place.
    const std::vector<Case> cases{
        {0, 0, 0},    {3, 0, 0},    {3, 2, 2},    {3, 3, 3},  {3, 4, {}},  {0, 1, {}},
        {31, 31, 31}, {32, 31, 31}, {32, 32, {}}, {32, 0, 0}, {40, 3, {}}, {3, SIZE_MAX, {}},
    };
    const theory::SheetChord g7 = theory::generated_chord("G7");
    for (const Case& c : cases) {
        const theory::LeadSheet before = sheet_of("C", c.size);
        const std::optional<theory::LeadSheet> after = theory::write_chord(before, c.at, g7);
        // Stays empty for a refused write, so the one comparison below covers both outcomes.
        std::optional<theory::LeadSheet> expected;
        if (c.changed) {
            expected = before;
            // Grows the sheet only for an append: with three chords, place 3 gives max(3, 4) = 4,
            // while place 2 gives max(3, 3) = 3.
            expected->chords.resize(std::max(c.size, *c.changed + 1));
            expected->chords[*c.changed] = g7;
        }
        EXPECT_EQ(after, expected) << c.size << " chords, at " << c.at;
    }
    // The chord already there, written again, is a write like any other.
    EXPECT_EQ(theory::write_chord(sheet("C", "C G7"), 1, g7), sheet("C", "C G7"));
    // A chord written over another lasts as long as it did; one added lasts a beat.
    const theory::LeadSheet long_c = theory::with_length(sheet("C", "C G7"), 0, 8);
    // Lengths are in half beats, so 8 is four beats and the 2 below is one beat.
    EXPECT_EQ(theory::write_chord(long_c, 0, g7)->chords[0].half_beats, 8);
    EXPECT_EQ(theory::write_chord(long_c, 2, g7)->chords[2].half_beats, 2);
    // Place 2 is just past the two chords, so no length is set and the sheet comes back equal.
    EXPECT_EQ(theory::with_length(long_c, 2, 4), long_c);
}

TEST(LeadSheetEditing, LengthsStepThroughHalfOneTwoThreeAndFourBeats) {
    struct Case {
        int from;
        int longer;
        int shorter;
    };
    // In half beats the steps are 1, 2, 4, 6 and 8, and both ends hold. A length between steps
    // goes to the neighbour in the direction asked, 3 to 4 or 2; one outside them comes to the
    // nearest end either way, 0 to 1 and 9 to 8.
    const Case cases[] = {{1, 2, 1}, {2, 4, 1}, {4, 6, 2}, {6, 8, 4},
                          {8, 8, 6}, {3, 4, 2}, {0, 1, 1}, {9, 8, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(theory::next_length(c.from, true), c.longer) << c.from;
        EXPECT_EQ(theory::next_length(c.from, false), c.shorter) << c.from;
    }
}

TEST(LeadSheetEditing, RemovesAChordInRangeAndNothingElse) {
    const theory::LeadSheet three = sheet("Am", "Am F G");
    EXPECT_EQ(theory::remove_chord(three, 0), sheet("Am", "F G"));
    EXPECT_EQ(theory::remove_chord(three, 1), sheet("Am", "Am G"));
    EXPECT_EQ(theory::remove_chord(three, 2), sheet("Am", "Am F"));
    // The first place past the end, the next one and the largest possible all leave the sheet as
    // it was.
    for (std::size_t at : {std::size_t{3}, std::size_t{4}, SIZE_MAX}) {
        EXPECT_EQ(theory::remove_chord(three, at), three) << at;
    }
    EXPECT_EQ(theory::remove_chord(theory::LeadSheet{}, 0), theory::LeadSheet{});
}

// The space goes before each symbol but the first, so the line has none at its ends and an empty
// palette gives an empty string.
std::string palette_chords(std::string_view key, theory::PaletteChords kind) {
    std::string line;
    for (const theory::PaletteChord& chord : theory::palette(key, kind)) {
        line += (line.empty() ? "" : " ") + chord.symbol;
    }
    return line;
}

std::string palette_numerals(std::string_view key, theory::PaletteChords kind) {
    std::string line;
    for (const theory::PaletteChord& chord : theory::palette(key, kind)) {
        line += (line.empty() ? "" : " ") + chord.numeral;
    }
    return line;
}

// Enough for the names in the table below, where a final m occurs in minor keys alone; it does not
// check that the text is a key.
bool is_minor(std::string_view key) {
    return key.ends_with('m');
}

TEST(Palette, OffersTheSevenDiatonicTriadsOfEveryKey) {
    // All twelve tonics in both modes, with F# and Gb, and D#m and Ebm, each under both spellings.
    // Chord roots follow the scale's spelling, so Gb has B as its IV and F# has Fdim as its vii°.
    const std::vector<std::pair<const char*, const char*>> palettes{
        {"C", "C Dm Em F G Am Bdim"},        {"Db", "Db Ebm Fm Gb Ab Bbm Cdim"},
        {"D", "D Em F#m G A Bm C#dim"},      {"Eb", "Eb Fm Gm Ab Bb Cm Ddim"},
        {"E", "E F#m G#m A B C#m D#dim"},    {"F", "F Gm Am Bb C Dm Edim"},
        {"F#", "F# G#m A#m B C# D#m Fdim"},  {"Gb", "Gb Abm Bbm B Db Ebm Fdim"},
        {"G", "G Am Bm C D Em F#dim"},       {"Ab", "Ab Bbm Cm Db Eb Fm Gdim"},
        {"A", "A Bm C#m D E F#m G#dim"},     {"Bb", "Bb Cm Dm Eb F Gm Adim"},
        {"B", "B C#m D#m E F# G#m A#dim"},   {"Cm", "Cm Ddim Eb Fm Gm Ab Bb"},
        {"C#m", "C#m D#dim E F#m G#m A B"},  {"Dm", "Dm Edim F Gm Am Bb C"},
        {"Ebm", "Ebm Fdim Gb Abm Bbm B Db"}, {"D#m", "D#m Fdim F# G#m A#m B C#"},
        {"Em", "Em F#dim G Am Bm C D"},      {"Fm", "Fm Gdim Ab Bbm Cm Db Eb"},
        {"F#m", "F#m G#dim A Bm C#m D E"},   {"Gm", "Gm Adim Bb Cm Dm Eb F"},
        {"G#m", "G#m A#dim B C#m D#m E F#"}, {"Am", "Am Bdim C Dm Em F G"},
        {"Bbm", "Bbm Cdim Db Ebm Fm Gb Ab"}, {"Bm", "Bm C#dim D Em F#m G A"},
    };
    for (const auto& [key, chords] : palettes) {
        EXPECT_EQ(palette_chords(key, theory::PaletteChords::triads), chords) << key;
        EXPECT_EQ(palette_numerals(key, theory::PaletteChords::triads),
                  is_minor(key) ? "i ii° III iv v VI VII" : "I ii iii IV V vi vii°")
            << key;
    }
    // Text that is not a key gives an empty palette rather than a failure.
    for (const char* text : {"", "Amin", "Cm7", "H", "Cb"}) {
        EXPECT_TRUE(theory::palette(text, theory::PaletteChords::triads).empty()) << text;
        EXPECT_TRUE(theory::palette(text, theory::PaletteChords::sevenths).empty()) << text;
    }
}

TEST(Palette, OffersTheSeventhsOnTheSameRoots) {
    EXPECT_EQ(palette_chords("C", theory::PaletteChords::sevenths),
              "Cmaj7 Dm7 Em7 Fmaj7 G7 Am7 Bm7b5");
    EXPECT_EQ(palette_chords("Am", theory::PaletteChords::sevenths),
              "Am7 Bm7b5 Cmaj7 Dm7 Em7 Fmaj7 G7");
    EXPECT_EQ(palette_chords("Gb", theory::PaletteChords::sevenths),
              "Gbmaj7 Abm7 Bbm7 Bmaj7 Db7 Ebm7 Fm7b5");
    // Suffixes by degree. The minor row is the major one begun at its sixth degree, as the
    // relative minor shares its chords: Am7 is vi7 in C and i7 in Am.
    const std::vector<std::string_view> major{"maj7", "m7", "m7", "maj7", "7", "m7", "m7b5"};
    const std::vector<std::string_view> minor{"m7", "m7b5", "maj7", "m7", "m7", "maj7", "7"};
    for (const theory::Key& key : every_key()) {
        const std::string name = key.name();
        const auto triads = theory::palette(name, theory::PaletteChords::triads);
        const auto sevenths = theory::palette(name, theory::PaletteChords::sevenths);
        // Stops the test here if the size is wrong, since the loop below indexes all seven.
        ASSERT_EQ(sevenths.size(), 7u);
        const bool minor_key = key.mode() == theory::Mode::minor;
        for (std::size_t i = 0; i < 7; ++i) {
            // Takes the root off the triad and puts the seventh's suffix on it, Bdim to B to
            // Bm7b5, so both palettes must spell their roots alike.
            EXPECT_EQ(sevenths[i].symbol, std::string(theory::chord_root(triads[i].symbol)) +
                                              std::string((minor_key ? minor : major)[i]));
        }
        EXPECT_EQ(
            palette_numerals(name, theory::PaletteChords::sevenths),
            minor_key ? "i7 iiø7 IIImaj7 iv7 v7 VImaj7 VII7" : "Imaj7 ii7 iii7 IVmaj7 V7 vi7 viiø7")
            << name;
    }
}

TEST(Palette, EveryChordSoundsTheScaleTonesItStandsOn) {
    for (const theory::Key& key : every_key()) {
        const auto scale = theory::scale_pitch_classes(key);
        for (auto kind : {theory::PaletteChords::triads, theory::PaletteChords::sevenths}) {
            const auto chords = theory::palette(key.name(), kind);
            ASSERT_EQ(chords.size(), 7u);
            const std::size_t tones = kind == theory::PaletteChords::triads ? 3 : 4;
            for (std::size_t degree = 0; degree < 7; ++degree) {
                std::set<int> stacked;
                for (std::size_t third = 0; third < tones; ++third) {
                    // Every other scale tone from the degree, wrapping past the seventh: on degree
                    // 6 of C the indices are 6, 1 and 3, B D F, and a seventh adds 5, A.
                    stacked.insert(scale[(degree + 2 * third) % 7]);
                }
                EXPECT_EQ(pitch_classes_of(chords[degree].symbol), stacked)
                    << chords[degree].symbol << " in " << key.name();
                // Equal pitch classes say nothing about spelling, so the written root is looked up
                // in the table as well.
                EXPECT_TRUE(theory::find_root_note(theory::chord_root(chords[degree].symbol)));
            }
        }
    }
}

}  // namespace
