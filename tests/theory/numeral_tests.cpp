// Roman numerals: every fixed progression and pool in its key, roots outside the scale, and the
// case and suffix each quality rule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/numeral.h"
#include "theory/progression.h"

namespace {

using support::numerals_of;
using theory::generate_progression;

TEST(RomanNumerals, NameEveryFixedProgressionInEveryKey) {
    struct Case {
        const char* key;
        const char* pop;
        const char* jazz;
        const char* blues;
    };
    // The major keys share their numerals; in A minor the same pattern's chords do other jobs.
    const char* major_blues = "I I I I IV IV I I V IV I V";
    const std::vector<Case> cases{
        {"C", "I V vi IV", "ii V I vi", major_blues},
        {"G", "I V vi IV", "ii V I vi", major_blues},
        {"F", "I V vi IV", "ii V I vi", major_blues},
        {"Am", "i v VI iv", "ii° v i VI", "i i i i iv iv i i v iv i v"},
    };
    std::mt19937 random(1);
    for (const Case& c : cases) {
        EXPECT_EQ(numerals_of(generate_progression(c.key, "ポップ", "スタイル固定", random), c.key),
                  c.pop)
            << c.key;
        EXPECT_EQ(numerals_of(generate_progression(c.key, "ジャズ", "スタイル固定", random), c.key),
                  c.jazz)
            << c.key;
        EXPECT_EQ(
            numerals_of(generate_progression(c.key, "ブルース", "スタイル固定", random), c.key),
            c.blues)
            << c.key;
    }
}

TEST(RomanNumerals, NameEveryChordOfEveryPool) {
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"C", {"I ii iii IV V vi vii°", "Imaj7 ii7 iii7 IVmaj7 V7 vi7 vii°7 Isus4 I9 II9 V"}},
        {"G", {"I ii iii IV V vi vii°", "Imaj7 ii7 iii7 IVmaj7 V7 vi7 vii°7 Isus4 I9 II9 V"}},
        {"F", {"I ii iii IV V vi vii°", "Imaj7 ii7 iii7 IVmaj7 V7 vi7 vii°7 Isus4 I9 II9 V"}},
        // Am9 and Dm9 sound as dominant ninths, so they read as such
        {"Am", {"i ii° III iv v VI VII", "i7 ii°7 IIImaj7 iv7 v7 VImaj7 VII7 Isus4 I9 IV9 V7"}},
    };
    for (const auto& diatonic : theory::DIATONIC_CHORDS) {
        const auto& extended =
            std::ranges::find(theory::EXTENDED_CHORDS, diatonic.key, &theory::ExtendedChords::key);
        const std::string key(diatonic.key);
        EXPECT_EQ(
            numerals_of(theory::ChordList(diatonic.chords.begin(), diatonic.chords.end()), key),
            expected.at(key).first);
        EXPECT_EQ(
            numerals_of(theory::ChordList(extended->chords.begin(), extended->chords.end()), key),
            expected.at(key).second);
    }
}

TEST(RomanNumerals, PlaceTheRootByPitchFirstThenByLetterAndRefuseWhatTheyCannotPlace) {
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        // outside the scale: the letter's degree, flat or sharp against the scale's note
        {"Bb", "C", "♭VII"},
        {"Eb", "C", "♭III"},
        {"F#", "C", "♯IV"},
        {"Db7", "C", "♭II7"},
        {"G#dim", "Am", "vii°"},  // a minor key's raised sixth and seventh read plain
        {"E", "F#", "♭VII"},
        {"C", "Gb", "♯IV"},
        // a pitch of the scale is its degree, however it is spelled: A# sounds F major's Bb
        {"A#", "F", "IV"},
        {"Fdim", "F#", "vii°"},
        {"B", "Gb", "IV"},
        {"Gb", "F#", "I"},
        {"Bbmaj7", "F", "IVmaj7"},
        {"E", "Am", "V"},
        {"D#m", "Ebm", "i"},
        // two semitones from the letter's note, in keys beyond six accidentals: the enharmonic
        {"Db", "A#", "♭III"},   // as C# against C##
        {"A#", "Gbm", "♯III"},  // as Bb against Bbb: a major chord on the raised third
        {"C#", "A#", "♭III"},
        // not a root, or not a key
        {"H7", "C", ""},
        {"", "C", ""},
        {"Cb", "C", ""},
        {"E#dim", "F#", ""},
        {"C", "X", ""},
        {"C", "", ""},
        {"C", "Amin", ""},
        {"C", "Cm7", ""},
        {"C", "cm", ""},
    };
    for (const auto& [chord, key, numeral] : cases) {
        EXPECT_EQ(theory::roman_numeral(chord, key), numeral) << chord << " in " << key;
    }
}

TEST(RomanNumerals, TakeCaseAndSuffixFromTheRuleTheChordSoundsBy) {
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"Bdim7", "C", "vii°7"},    {"Bm7b5", "C", "viiø7"},  {"Dm7", "C", "ii7"},
        {"G7", "C", "V7"},          {"Fmaj7", "C", "IVmaj7"}, {"Bdim", "C", "vii°"},
        {"Csus4", "C", "Isus4"},    {"G9", "C", "V9"},        {"Dm9", "C", "II9"},
        {"Am", "C", "vi"},          {"G13", "C", "V"},        {"Am9", "Am", "I9"},
        {"Cm(maj7)", "C", "Imaj7"}, {"Em7b5", "Dm", "iiø7"},  {"C#dim7", "Dm", "vii°7"},
        {"Ebm7", "Ebm", "i7"},
    };
    for (const auto& [chord, key, numeral] : cases) {
        EXPECT_EQ(theory::roman_numeral(chord, key), numeral) << chord << " in " << key;
    }
}

}  // namespace
