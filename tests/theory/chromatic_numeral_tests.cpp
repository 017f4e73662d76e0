// Numerals of chords beyond the key: borrowed and secondary chords, inversions and their figures,
// a bass the figures do not tell, and the typed reading of a symbol against the generator's.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord_text.h"
#include "theory/key.h"
#include "theory/numeral.h"
#include "theory/palette.h"

namespace {

struct NumeralCase {
    const char* key;
    const char* typed;
    const char* text;
    const char* spoken;  // the same as the text where nullptr
};

void expect_numerals(const std::vector<NumeralCase>& cases) {
    for (const NumeralCase& c : cases) {
        const std::optional<theory::SheetChord> chord = theory::read_chord(c.typed);
        ASSERT_TRUE(chord) << c.typed;
        const theory::Numeral read = theory::numeral(*chord, *theory::parse_key(c.key));
        EXPECT_EQ(read.text, c.text) << c.typed << " in " << c.key;
        EXPECT_EQ(read.spoken, c.spoken ? c.spoken : c.text) << c.typed << " in " << c.key;
    }
}

TEST(ChromaticNumerals, ReadBorrowedChordsByTheirDegreeAndDominantsByWhatTheyLeadTo) {
    expect_numerals({
        // from the parallel minor
        {"C", "Bb", "♭VII", nullptr},
        {"C", "Ab", "♭VI", nullptr},
        {"C", "Eb", "♭III", nullptr},
        {"C", "Fm", "iv", nullptr},
        {"C", "Bb7", "♭VII7", nullptr},
        {"C", "Db", "♭II", nullptr},
        // a fifth above a diatonic chord that is neither the tonic nor diminished
        {"C", "D", "V/V", nullptr},
        {"C", "E7", "V7/vi", nullptr},
        {"C", "A", "V/ii", nullptr},
        {"C", "C7", "V7/IV", nullptr},
        {"C", "B7", "V7/iii", nullptr},
        {"C", "F#", "♯IV", nullptr},  // B, below which it would lead, is diminished
        {"C", "C", "I", nullptr},     // in the key: its own degree, not V/IV
        {"C", "Dm", "ii", nullptr},   // not a major triad or a dominant seventh
        {"C", "D9", "II9", nullptr},
        // a minor key: the parallel major's third, sixth and seventh read plain
        {"Am", "E", "V", nullptr},  // the tonic's own dominant
        {"Am", "E7", "V7", nullptr},
        {"Am", "G#dim", "vii°", nullptr},
        {"Am", "C#m", "iii", nullptr},
        {"Am", "C#", "♯III", nullptr},  // a major chord there is no chord of A major
        {"Am", "G#", "♯VII", nullptr},
        {"Am", "F#m7b5", "viø7", nullptr},
        {"Am", "B7", "V7/v", nullptr},
        {"Am", "A7", "V7/iv", nullptr},
        {"Am", "Bb", "♭II", nullptr},
        // keys of flats and of sharps
        {"Eb", "Db", "♭VII", nullptr},
        {"Eb", "F7", "V7/V", nullptr},
        {"Eb", "B", "♭VI", nullptr},     // by its pitch, as the Cb the table cannot spell
        {"Eb", "Bdim", "♯v°", nullptr},  // a diminished chord leads up: a sharp below
        {"C", "A#", "♭VII", nullptr},    // however it is spelled
        {"C", "C#dim7", "♯i°7", nullptr},
        {"C", "G#dim", "♯v°", nullptr},
        {"Am", "D#dim", "♯iv°", nullptr},
        {"E", "C", "♭VI", nullptr},
        {"E", "F#7", "V7/V", nullptr},
        {"F#", "D#7", "V7/ii", nullptr},
        {"F#", "F", "V/iii", nullptr},  // E# by pitch, a fifth above A#
        {"F#", "Fdim", "vii°", nullptr},
    });
}

TEST(ChromaticNumerals, FigureInversionsAndNameAnyOtherBassByItsDegree) {
    expect_numerals({
        {"C", "C/E", "I⁶", "I6"},
        {"C", "C/G", "I⁶₄", "I64"},
        {"C", "G7/B", "V⁶₅", "V65"},
        {"C", "G7/D", "V⁴₃", "V43"},
        {"C", "G7/F", "V⁴₂", "V42"},
        {"C", "Am7/G", "vi⁴₂", "vi42"},
        {"C", "Bm7b5/F", "viiø⁴₃", "viiø43"},
        {"C", "Bdim/D", "vii°⁶", "vii°6"},
        {"C", "Fm/Ab", "iv⁶", "iv6"},
        {"C", "Bb/D", "♭VII⁶", "♭VII6"},
        // a secondary dominant keeps its target after the figures
        {"C", "D7/F#", "V⁶₅/V", "V65/V"},
        {"C", "D/F#", "V⁶/V", "V6/V"},
        {"C", "A7/C#", "V⁶₅/ii", "V65/ii"},
        {"C", "E7/D", "V⁴₂/vi", "V42/vi"},
        {"Am", "E/G#", "V⁶", "V6"},
        {"Am", "B7/D#", "V⁶₅/v", "V65/v"},
        // a bass that is not a chord tone, or a chord without figures: the bass's degree
        {"C", "F/G", "IV/5", nullptr},
        {"C", "Am/G", "vi/5", nullptr},
        {"C", "F/Eb", "IV/♭3", nullptr},
        {"C", "Dm9/C", "ii9/1", nullptr},
        {"C", "C6/9/E", "I6/9/3", nullptr},
        {"C", "Csus4/G", "Isus4/5", nullptr},
        {"Am", "Dm/G", "iv/7", nullptr},
    });
}

TEST(ChromaticNumerals, ReadTypedNinthsByTheVocabularyAndGeneratedOnesByTheirRule) {
    const theory::Key c = *theory::parse_key("C");
    const theory::SheetChord typed = *theory::read_chord("Dm9");
    const theory::SheetChord generated = theory::generated_chord("Dm9");
    EXPECT_EQ(typed.reading, theory::Reading::vocabulary);
    EXPECT_EQ(theory::numeral(typed, c).text, "ii9");
    EXPECT_EQ(theory::chord_notes(typed), (std::vector<int>{62, 65, 69, 72, 76}));  // D F A C E
    EXPECT_EQ(theory::numeral(generated, c).text, "II9");
    EXPECT_EQ(theory::chord_notes(generated), (std::vector<int>{62, 66, 69, 72, 76}));
    EXPECT_EQ(theory::symbol(typed), theory::symbol(generated));
}

TEST(ChromaticNumerals, FollowHowAChordWasWrittenOverWhatItSounds) {
    // The palette's C in C is written as the dominant of F; typed, the same C is the tonic.
    const auto offered = [](const char* key, theory::PaletteGroup group, const char* symbol) {
        for (const theory::PaletteChord& chord :
             theory::palette(key, group, theory::PaletteChords::triads)) {
            if (chord.symbol == symbol) {
                return chord.chord;
            }
        }
        ADD_FAILURE() << symbol << " is not offered in " << key;
        return theory::SheetChord{};
    };
    struct Case {
        const char* key;
        theory::SheetChord chord;
        const char* written;
        const char* inverted;  // over its third
        const char* typed;
    };
    const std::vector<Case> cases{
        {"C", offered("C", theory::PaletteGroup::secondary, "C"), "V/IV", "V⁶/IV", "I"},
        {"Am", offered("Am", theory::PaletteGroup::secondary, "G"), "V/III", "V⁶/III", "VII"},
        // borrowed from A major, A is its own tonic, never the dominant of D minor
        {"Am", offered("Am", theory::PaletteGroup::borrowed, "A"), "I", "I⁶", "V/iv"},
        {"Am", offered("Am", theory::PaletteGroup::borrowed, "D"), "IV", "IV⁶", "V/VII"},
    };
    for (const Case& c : cases) {
        const theory::Key key = *theory::parse_key(c.key);
        EXPECT_EQ(theory::numeral(c.chord, key).text, c.written) << c.key;
        EXPECT_EQ(theory::numeral(*theory::read_chord(theory::symbol(c.chord)), key).text, c.typed)
            << c.key;
        EXPECT_EQ(theory::numeral(theory::inverted(c.chord, 1), key).text, c.inverted) << c.key;
    }
}

}  // namespace
