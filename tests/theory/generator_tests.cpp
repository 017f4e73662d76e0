// The progression generator: each style's pattern in each key, the random modes' draws from the
// key's pool, and the tables in the order the form lists them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/progression.h"

namespace {

using support::joined;
using theory::generate_progression;

// A style is the same run of scale degrees in each key. "ジャズ" takes degrees 2, 5, 1, 6: Dm G C Am
// in C, and Bdim Em Am F in Am.
TEST(FixedStyle, GivesEachStylePatternInEachKey) {
    const std::map<std::pair<std::string, std::string>, std::string> expected{
        {{"C", "ポップ"}, "C G Am F"},
        {{"C", "ジャズ"}, "Dm G C Am"},
        {{"C", "ブルース"}, "C C C C F F C C G F C G"},
        {{"G", "ポップ"}, "G D Em C"},
        {{"G", "ジャズ"}, "Am D G Em"},
        {{"G", "ブルース"}, "G G G G C C G G D C G D"},
        {{"Am", "ポップ"}, "Am Em F Dm"},
        {{"Am", "ジャズ"}, "Bdim Em Am F"},
        {{"Am", "ブルース"}, "Am Am Am Am Dm Dm Am Am Em Dm Am Em"},
        {{"F", "ポップ"}, "F C Dm Bb"},
        {{"F", "ジャズ"}, "Gm C F Dm"},
        {{"F", "ブルース"}, "F F F F Bb Bb F F C Bb F C"},
    };
    // The generator is a required argument, but the expected text is fixed, so no result here may
    // depend on its draws.
    std::mt19937 random(1);
    for (const auto& [key_style, progression] : expected) {
        const auto& [key, style] = key_style;
        EXPECT_EQ(joined(generate_progression(key, style, theory::MODE_FIXED, random)), progression)
            << key << " " << style;
    }
}

// An unknown key is tried in every mode, an unknown style only in the fixed one, because the
// random modes ignore the style.
TEST(FixedStyle, UnknownKeyOrStyleGivesNoProgression) {
    std::mt19937 random(1);
    for (std::string_view mode : theory::MODES) {
        EXPECT_TRUE(generate_progression("D", "ポップ", mode, random).empty()) << mode;
        EXPECT_TRUE(generate_progression("", "ポップ", mode, random).empty()) << mode;
    }
    EXPECT_TRUE(generate_progression("C", "ロック", theory::MODE_FIXED, random).empty());
    EXPECT_TRUE(generate_progression("C", "", theory::MODE_FIXED, random).empty());
}

TEST(RomanToChord, MapsEveryNumeralAndRefusesUnknownOnes) {
    // Row 0 must be C major, with its chords in scale order, since a numeral picks by position:
    // "iii" is the third chord, Em.
    const auto& c_major = theory::DIATONIC_CHORDS[0].chords;
    EXPECT_EQ(theory::roman_to_chord("I", c_major), "C");
    EXPECT_EQ(theory::roman_to_chord("iii", c_major), "Em");
    EXPECT_EQ(theory::roman_to_chord("vii°", c_major), "Bdim");
    EXPECT_EQ(theory::roman_to_chord("vii", c_major), "");  // the degree sign is part of it
    EXPECT_EQ(theory::roman_to_chord("VIII", c_major), "");
}

// A set drops order and repeats, which suits both uses below: looking up one drawn chord and
// comparing the whole pool with what was seen.
std::set<std::string> pool_of(std::span<const std::string_view> chords) {
    return {chords.begin(), chords.end()};
}

struct RandomCase {
    std::string_view mode;
    std::string_view key;
    std::set<std::string> pool;
};

TEST(RandomModes, DrawFourToEightChordsFromThePoolAndCoverIt) {
    std::vector<RandomCase> cases;
    // One index walks both tables, so EXTENDED_CHORDS needs at least as many rows as
    // DIATONIC_CHORDS.
    for (std::size_t k = 0; k < theory::DIATONIC_CHORDS.size(); ++k) {
        cases.push_back({theory::MODE_RANDOM, theory::DIATONIC_CHORDS[k].key,
                         pool_of(theory::DIATONIC_CHORDS[k].chords)});
        cases.push_back({theory::MODE_EXTENDED, theory::EXTENDED_CHORDS[k].key,
                         pool_of(theory::EXTENDED_CHORDS[k].chords)});
    }
    // Any mode other than the fixed and extended ones draws diatonic chords.
    cases.push_back({"なにか", "G", pool_of(theory::DIATONIC_CHORDS[1].chords)});

    std::mt19937 random(20261215);
    for (const RandomCase& c : cases) {
        std::set<std::size_t> lengths;
        std::set<std::string> seen;
        // 500 runs of at least four chords draw 2000 or more, so a length or chord that never
        // turns up points to the generator, not to bad luck.
        for (int run = 0; run < 500; ++run) {
            // The style plays no part in the random modes.
            const auto chords =
                generate_progression(c.key, run % 2 ? "ジャズ" : "?", c.mode, random);
            ASSERT_GE(chords.size(), 4u);
            ASSERT_LE(chords.size(), 8u);
            lengths.insert(chords.size());
            for (const std::string& chord : chords) {
                ASSERT_TRUE(c.pool.contains(chord)) << chord << " not in the pool of " << c.key;
                seen.insert(chord);
            }
        }
        EXPECT_EQ(lengths, (std::set<std::size_t>{4, 5, 6, 7, 8})) << c.mode << " " << c.key;
        // The check inside the loop shows that nothing outside the pool is drawn; this one shows
        // that nothing in it is left out.
        EXPECT_EQ(seen, c.pool) << c.mode << " " << c.key;
    }
}

TEST(RandomModes, DrawTheLengthFirstThenEachChord) {
    std::mt19937 random(7);
    // Two engines with the same seed give the same numbers, so the draws can be repeated by hand
    // and compared.
    std::mt19937 replay(7);
    const auto chords = generate_progression("C", "", theory::MODE_RANDOM, random);

    // Both bounds are inclusive: 4 to 8 chords, then positions 0 to 6 of the seven. The order of
    // draws and the distributions' types must match the generator's, since either can change how
    // the engine's numbers are used.
    std::uniform_int_distribution<int> count(4, 8);
    std::uniform_int_distribution<std::size_t> pick(0, 6);
    theory::ChordList expected(static_cast<std::size_t>(count(replay)));
    for (std::string& chord : expected) {
        chord = theory::DIATONIC_CHORDS[0].chords[pick(replay)];
    }
    EXPECT_EQ(chords, expected);
}

// Other tests index these tables by number, so moving a row breaks more than the form.
TEST(Tables, KeepTheOrderTheFormLists) {
    EXPECT_EQ(theory::DIATONIC_CHORDS[2].key, "Am");
    EXPECT_EQ(theory::PROGRESSIONS[0].style, "ポップ");
    EXPECT_EQ(theory::PROGRESSIONS[2].style, "ブルース");
    // The bytes are spelled out so that a look-alike sign cannot pass for the degree sign.
    EXPECT_EQ(theory::ROMAN_MAP.back().numeral, "vii\xC2\xB0");  // ends in U+00B0
}

}  // namespace
