// The palette's chords beyond the key: the parallel key's seven chords, and the dominant of each
// diatonic chord that can have one, in every key the program names.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord_text.h"
#include "theory/key.h"
#include "theory/numeral.h"
#include "theory/palette.h"

namespace {

using theory::PaletteChords;
using theory::PaletteGroup;

// Tests theory::palette against two kinds of expectation: short hand-written lines of symbols and
// numerals, and chords rebuilt from the scale's pitch classes in each key of the two name tables.
// The helpers flatten a palette into one space-separated line, so a single comparison covers
// spelling, count and order together. The two loop tests then go chord by chord, pairing a chord's
// place in the palette with a scale degree, and end by reading the symbol back as typed text.
// Order therefore matters throughout: a palette that held the right chords in another order would
// not pass.
constexpr std::array<PaletteChords, 2> BOTH_KINDS{PaletteChords::triads, PaletteChords::sevenths};

// Gathers the major keys and then the minor ones. Looping over pointers lets both tables share one
// body without copying either. The parse result is dereferenced unchecked, so a name added to
// either table must be one that parse_key accepts.
std::vector<theory::Key> named_keys() {
    std::vector<theory::Key> keys;
    for (const auto* names : {&theory::MAJOR_KEY_NAMES, &theory::MINOR_KEY_NAMES}) {
        for (const theory::KeyNames& key : *names) {
            keys.push_back(*theory::parse_key(key.name));
        }
    }
    return keys;
}

// The space goes before each symbol except the first, so there is no trailing separator to allow
// for in the expected text, and an empty palette gives an empty line.
std::string group_symbols(std::string_view key, PaletteGroup group, PaletteChords kind) {
    std::string line;
    for (const theory::PaletteChord& chord : theory::palette(key, group, kind)) {
        line += (line.empty() ? "" : " ") + chord.symbol;
    }
    return line;
}

// Joined in the same way as group_symbols, so the nth numeral of this line belongs to the nth
// symbol of that one.
std::string group_numerals(std::string_view key, PaletteGroup group, PaletteChords kind) {
    std::string line;
    for (const theory::PaletteChord& chord : theory::palette(key, group, kind)) {
        line += (line.empty() ? "" : " ") + chord.numeral;
    }
    return line;
}

// The same for every key of a mode: the numerals do not depend on the tonic.
std::string expected_numerals(theory::Mode mode, PaletteGroup group, PaletteChords kind) {
    const bool major = mode == theory::Mode::major;
    const bool triads = kind == PaletteChords::triads;
    // A major key borrows from its parallel minor, and the flats are counted against the major
    // scale: in C, Eb is ♭III and Bb is ♭VII. A minor key borrowing from its parallel major
    // carries no accidentals here: in Am, C#m is plain iii and G#dim plain vii°.
    if (group == PaletteGroup::borrowed) {
        if (major) {
            return triads ? "i ii° ♭III iv v ♭VI ♭VII" : "i7 iiø7 ♭IIImaj7 iv7 v7 ♭VImaj7 ♭VII7";
        }
        return triads ? "I ii iii IV V vi vii°" : "Imaj7 ii7 iii7 IVmaj7 V7 vi7 viiø7";
    }
    // The numeral after the slash is the chord being led to. The tonic and the diminished degree
    // are left out, so the major list stops before vii° and the minor list starts after ii°, at
    // III: in Am, V/III is G leading to C.
    if (major) {
        return triads ? "V/ii V/iii V/IV V/V V/vi" : "V7/ii V7/iii V7/IV V7/V V7/vi";
    }
    return triads ? "V/III V/iv V/v V/VI V/VII" : "V7/III V7/iv V7/v V7/VI V7/VII";
}

TEST(PaletteGroups, OfferTheHandCheckedChordsOfMajorAndMinorKeysWithSharpsAndFlats) {
    struct Case {
        const char* key;
        PaletteGroup group;
        const char* triads;
        const char* sevenths;
    };
    // Both columns of a row list the same roots in the same order; the second just adds the
    // seventh to each chord.
    const std::vector<Case> cases{
        {"C", PaletteGroup::borrowed, "Cm Ddim Eb Fm Gm Ab Bb",
         "Cm7 Dm7b5 Ebmaj7 Fm7 Gm7 Abmaj7 Bb7"},
        {"C", PaletteGroup::secondary, "A B C D E", "A7 B7 C7 D7 E7"},
        {"Am", PaletteGroup::borrowed, "A Bm C#m D E F#m G#dim",
         "Amaj7 Bm7 C#m7 Dmaj7 E7 F#m7 G#m7b5"},
        {"Am", PaletteGroup::secondary, "G A B C D", "G7 A7 B7 C7 D7"},
        // Eb minor's sixth is Cb, written B
        {"Eb", PaletteGroup::borrowed, "Ebm Fdim Gb Abm Bbm B Db",
         "Ebm7 Fm7b5 Gbmaj7 Abm7 Bbm7 Bmaj7 Db7"},
        {"Eb", PaletteGroup::secondary, "C D Eb F G", "C7 D7 Eb7 F7 G7"},
        // F# major's seventh is E#, written F
        {"F#m", PaletteGroup::borrowed, "F# G#m A#m B C# D#m Fdim",
         "F#maj7 G#m7 A#m7 Bmaj7 C#7 D#m7 Fm7b5"},
        {"F#m", PaletteGroup::secondary, "E F# G# A B", "E7 F#7 G#7 A7 B7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_symbols(c.key, c.group, PaletteChords::triads), c.triads) << c.key;
        EXPECT_EQ(group_symbols(c.key, c.group, PaletteChords::sevenths), c.sevenths) << c.key;
    }
    // Text that names no key gives an empty palette, not an error, and does so for both groups.
    // "Amin" is among the refused texts although "Am" is a key.
    for (const char* text : {"", "Amin", "Cb"}) {
        for (PaletteGroup group : {PaletteGroup::borrowed, PaletteGroup::secondary}) {
            EXPECT_TRUE(theory::palette(text, group, PaletteChords::triads).empty()) << text;
        }
    }
}

TEST(PaletteGroups, BorrowTheParallelKeysStackedThirdsInEveryKey) {
    for (const theory::Key& key : named_keys()) {
        const std::string name = key.name();
        // The parallel key keeps the tonic and swaps the mode: "C" becomes "Cm", and "Am" becomes
        // "A", because tonic() leaves out the mode's "m". The new name must parse as well, since
        // the result is dereferenced at once.
        const theory::Key parallel = *theory::parse_key(
            std::string(key.tonic()) + (key.mode() == theory::Mode::major ? "m" : ""));
        const std::array<int, 7> scale = theory::scale_pitch_classes(parallel);
        for (PaletteChords kind : BOTH_KINDS) {
            const auto chords = theory::palette(name, PaletteGroup::borrowed, kind);
            ASSERT_EQ(chords.size(), 7u) << name;
            EXPECT_EQ(group_numerals(name, PaletteGroup::borrowed, kind),
                      expected_numerals(key.mode(), PaletteGroup::borrowed, kind))
                << name;
            // Doubles as the number of stacked thirds and the number of notes the chord may sound.
            const std::size_t tones = kind == PaletteChords::triads ? 3 : 4;
            for (std::size_t degree = 0; degree < 7; ++degree) {
                const theory::PaletteChord& offered = chords[degree];
                std::set<int> stacked;
                for (std::size_t third = 0; third < tones; ++third) {
                    // Takes every second note of the scale, wrapping past the seventh. For C's
                    // borrowed ♭VII7 the degree is 6, so the indexes are 6, 1, 3 and 5 of C minor:
                    // 10, 2, 5 and 8, which is Bb D F Ab.
                    stacked.insert(scale[(degree + 2 * third) % 7]);
                }
                const std::vector<int> sound = support::sounding_classes(offered.chord);
                EXPECT_EQ(std::set<int>(sound.begin(), sound.end()), stacked)
                    << offered.symbol << " in " << name;
                // The set comparison above ignores repeats, so the count is what rules out a
                // doubled note.
                EXPECT_EQ(sound.size(), tones) << offered.symbol << " in " << name;
                EXPECT_TRUE(offered.chord.borrowed) << offered.symbol;
                EXPECT_FALSE(offered.chord.leads_to) << offered.symbol;
                EXPECT_EQ(offered.spoken_numeral, offered.numeral) << offered.symbol;
                // the symbol is one a person could type, and means the same chord
                const auto typed = theory::read_chord(offered.symbol);
                // An assertion, not an expectation, because the next line dereferences the result.
                // A failure here ends the whole test, leaving the later keys unchecked.
                ASSERT_TRUE(typed) << offered.symbol << " in " << name;
                EXPECT_EQ(support::sounding_classes(*typed), sound) << offered.symbol;
            }
        }
    }
}

TEST(PaletteGroups, OfferTheDominantOfEveryDiatonicChordButTheTonicAndTheDiminished) {
    for (const theory::Key& key : named_keys()) {
        const std::string name = key.name();
        const std::array<int, 7> scale = theory::scale_pitch_classes(key);
        const std::array<theory::LetterNote, 7> letters = theory::scale_letters(key);
        std::vector<std::size_t> targets;
        // Degrees count from 0, so starting at 1 leaves out the tonic. One of the other six is
        // diminished: major keys keep 1 to 5 and minor keys 2 to 6. The ascending order matters,
        // as targets[k] is later matched with the palette's kth chord.
        for (std::size_t degree = 1; degree < 7; ++degree) {
            if (!theory::diminished_triad_on(key, degree)) {
                targets.push_back(degree);
            }
        }
        ASSERT_EQ(targets.size(), 5u) << name;
        for (PaletteChords kind : BOTH_KINDS) {
            const auto chords = theory::palette(name, PaletteGroup::secondary, kind);
            ASSERT_EQ(chords.size(), targets.size()) << name;
            EXPECT_EQ(group_numerals(name, PaletteGroup::secondary, kind),
                      expected_numerals(key.mode(), PaletteGroup::secondary, kind))
                << name;
            // Semitones above the root: a major triad, plus a minor seventh for the four-note
            // kind. The shape is the same in both modes, so V/iv in Am is A major even though the
            // key's own tonic chord is minor.
            const std::vector<int> shape = kind == PaletteChords::triads
                                               ? std::vector<int>{0, 4, 7}
                                               : std::vector<int>{0, 4, 7, 10};
            for (std::size_t k = 0; k < chords.size(); ++k) {
                const theory::PaletteChord& offered = chords[k];
                const std::size_t target = targets[k];
                const std::string label = offered.symbol + " in " + name;
                // Compared with the zero-based degree: in C, the A that leads to ii must hold 1.
                EXPECT_EQ(offered.chord.leads_to, target) << label;
                EXPECT_FALSE(offered.chord.borrowed) << label;
                // a perfect fifth above: four letters up and seven semitones
                EXPECT_EQ(offered.chord.root.letter, (letters[target].letter + 4) % 7) << label;
                const int root = theory::pitch_class_of(offered.chord.root);
                EXPECT_EQ(root, (scale[target] + 7) % 12) << label;
                std::vector<int> expected;
                for (int step : shape) {
                    expected.push_back((root + step) % 12);
                }
                // This compares vectors, not sets, so the classes must also come in the order
                // root, third, fifth, seventh: A7 is 9, 1, 4, 7.
                EXPECT_EQ(support::sounding_classes(offered.chord), expected) << label;
                const auto typed = theory::read_chord(offered.symbol);
                ASSERT_TRUE(typed) << label;
                EXPECT_EQ(support::sounding_classes(*typed), expected) << label;
                EXPECT_EQ(offered.spoken_numeral, offered.numeral) << label;
                // typed, it reads as the same dominant unless the key holds it (C, I in C)
                if (!theory::analyse(*typed, key).diatonic) {
                    EXPECT_EQ(theory::numeral(*typed, key).text, offered.numeral) << label;
                }
            }
        }
    }
}

}  // namespace
