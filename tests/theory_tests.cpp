/*
 * Checks how chord symbols become MIDI notes and how progressions, Roman numerals, keys,
 * lead-sheet edits, palettes, transposition, voicings and chord names follow from them. Expected
 * values are either written out in case tables or worked out a second way, by exhaustive search
 * for voicings and by stacking scale thirds for palettes. Small helpers bring chords into
 * comparable forms, such as a line of symbols, a line of numerals or a set of pitch classes, and
 * the later sections reuse the earlier helpers. Each test that needs random numbers makes its own
 * engine with a fixed seed, so the tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "theory/chord.h"
#include "theory/key.h"
#include "theory/lead_sheet.h"
#include "theory/naming.h"
#include "theory/numeral.h"
#include "theory/progression.h"
#include "theory/vocabulary.h"
#include "theory/voicing.h"

namespace theory {
// Failures show a sheet as its key and chords.
void PrintTo(const LeadSheet& sheet, std::ostream* out) {
    *out << '"' << sheet.key << ":";
    // Each chord brings its own leading space, so a sheet in C holding C and G7 prints as "C: C
    // G7", quotes included, and an empty symbol still shows as an extra space.
    for (const std::string& chord : sheet.chords) {
        *out << " " << chord;
    }
    *out << '"';
}
}  // namespace theory

namespace {

using theory::chord_to_notes;
using theory::generate_progression;

// One row of the spelling table. The notes are compared as a vector, so their order and octave
// count as well as their pitch classes.
struct SpellingCase {
    std::string chord;
    // MIDI note numbers with the root first. Roots lie in 60..71, so the same symbol always starts
    // on the same key.
    std::vector<int> notes;
};

// googletest uses this to print the parameter of a failing row. Without it the struct would be
// shown as a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const SpellingCase& c) {
    return out << '"' << c.chord << '"';
}

// Holds nothing itself. TEST_P needs a fixture type to hand out the rows through GetParam, and
// each row then runs and fails as a test of its own.
class ChordSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(ChordSpelling, GivesTheRuleNotesOnTheRoot) {
    EXPECT_EQ(chord_to_notes(GetParam().chord), GetParam().notes) << "chord: " << GetParam().chord;
}

// Gives the parameterised test above its rows. Each expectation is the root's note plus the
// intervals of the rule that wins: Dm9 starts at 62 and adds 4, 7, 10 and 14, which gives 62 66 69
// 72 76, with a major third because the rule is the one for "9".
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

// Whatever the text, the result must be a playable chord. The bounds follow from the spelling: 60
// is the lowest root, C, and 85 is the top of B9, the highest root at 71 plus its ninth at 14.
TEST(ChordSpellingOfAnyText, StaysWithinThreeToFiveNotesInRange) {
    // The marker sits behind 4096 other characters, so a lookup that read only the start of the
    // text would miss it.
    std::string long_text(4096, 'x');
    long_text += "dim7";
    // The text with a zero byte is built with an explicit length of 3, because a string made from
    // the bare literal would end at that byte and be empty. "\xFF\xFE" is not valid UTF-8, and the
    // last entry is written in full-width characters.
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
    // A run of x is no root of the table, so it counts as C at 60, and "dim7" adds 3, 6 and 9.
    EXPECT_EQ(chord_to_notes(long_text), (std::vector<int>{60, 63, 66, 69}));
}

// Compares the marker of the chosen rule, which shows the winner where several markers occur in
// one symbol: "Cm(maj7)" goes to "maj7", and "Cmaj9" to "9". An empty marker stands for the plain
// major triad, which is also where "G13" ends up.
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

// The random modes draw from the two pool tables, so walking through the tables covers every chord
// those modes can give, with no need to run the generator.
TEST(QualityRule, NoChordTheGeneratorWritesReadsAsHalfDiminished) {
    // Every other rule keeps its place, so a chord the new rule does not take sounds as before.
    auto check = [](std::span<const std::string_view> chords) {
        for (std::string_view chord : chords) {
            EXPECT_NE(theory::quality_rule(chord).marker, "m7b5") << chord;
        }
    };
    // The check takes a span, so pools of different sizes go through the same lambda.
    for (const auto& diatonic : theory::DIATONIC_CHORDS) {
        check(diatonic.chords);
    }
    for (const auto& extended : theory::EXTENDED_CHORDS) {
        check(extended.chords);
    }
}

// Writes chords the way the case tables do, with one space between them: "C" and "G7" become "C
// G7", and an empty list becomes an empty text.
std::string joined(const theory::ChordList& chords) {
    std::string text;
    for (const std::string& chord : chords) {
        text += (text.empty() ? "" : " ") + chord;
    }
    return text;
}

// One pattern of scale positions serves every key. The first style takes chords one, five, six and
// four of the key, which is C G Am F in C and Am Em F Dm in A minor; the second takes two, five,
// one and six, which gives Dm G C Am and Bdim Em Am F.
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
    // The engine runs on from case to case without a new seed. In the fixed mode the chords must
    // not depend on its state.
    std::mt19937 random(1);
    for (const auto& [key_style, progression] : expected) {
        const auto& [key, style] = key_style;
        EXPECT_EQ(joined(generate_progression(key, style, theory::MODE_FIXED, random)), progression)
            << key << " " << style;
    }
}

// An unknown key or style is answered with an empty list. "D" is a proper key for the palette
// further down, but the generator has no chords for it, so it is refused in every mode. The style
// is tested only with the fixed mode, since the random modes ignore it.
TEST(FixedStyle, UnknownKeyOrStyleGivesNoProgression) {
    std::mt19937 random(1);
    for (std::string_view mode : theory::MODES) {
        EXPECT_TRUE(generate_progression("D", "ポップ", mode, random).empty()) << mode;
        EXPECT_TRUE(generate_progression("", "ポップ", mode, random).empty()) << mode;
    }
    EXPECT_TRUE(generate_progression("C", "ロック", theory::MODE_FIXED, random).empty());
    EXPECT_TRUE(generate_progression("C", "", theory::MODE_FIXED, random).empty());
}

// The numeral picks a position in the seven chords passed in, so "iii" takes the third, Em. The
// match is on the whole numeral, and one that is not in the map gives an empty text.
TEST(RomanToChord, MapsEveryNumeralAndRefusesUnknownOnes) {
    const auto& c_major = theory::DIATONIC_CHORDS[0].chords;
    EXPECT_EQ(theory::roman_to_chord("I", c_major), "C");
    EXPECT_EQ(theory::roman_to_chord("iii", c_major), "Em");
    EXPECT_EQ(theory::roman_to_chord("vii°", c_major), "Bdim");
    EXPECT_EQ(theory::roman_to_chord("vii", c_major), "");  // the degree sign is part of it
    EXPECT_EQ(theory::roman_to_chord("VIII", c_major), "");
}

// Copies the views into owned strings and drops order and repeats, so that a pool can be compared
// directly with the set of chords seen in a run.
std::set<std::string> pool_of(std::span<const std::string_view> chords) {
    return {chords.begin(), chords.end()};
}

// The mode and key are views, so a row has to be built from literals or from the library's
// constant tables. The pool owns its strings.
struct RandomCase {
    std::string_view mode;
    std::string_view key;
    std::set<std::string> pool;
};

// Checks limits and coverage together. Comparing whole sets fails both when a chord or length
// never turns up and when one turns up that does not belong.
TEST(RandomModes, DrawFourToEightChordsFromThePoolAndCoverIt) {
    std::vector<RandomCase> cases;
    // One index walks both tables, so EXTENDED_CHORDS needs at least as many rows as
    // DIATONIC_CHORDS. Their order need not agree, because each case takes its key and pool from
    // the same row.
    for (std::size_t k = 0; k < theory::DIATONIC_CHORDS.size(); ++k) {
        cases.push_back({theory::MODE_RANDOM, theory::DIATONIC_CHORDS[k].key,
                         pool_of(theory::DIATONIC_CHORDS[k].chords)});
        cases.push_back({theory::MODE_EXTENDED, theory::EXTENDED_CHORDS[k].key,
                         pool_of(theory::EXTENDED_CHORDS[k].chords)});
    }
    // Any mode other than the fixed and extended ones draws diatonic chords.
    cases.push_back({"なにか", "G", pool_of(theory::DIATONIC_CHORDS[1].chords)});

    // The standard fixes what mt19937 produces but not how the distributions use it, so the draws
    // can differ between standard libraries. That is why the checks below ask for ranges and
    // coverage and not for a particular sequence.
    std::mt19937 random(20261215);
    for (const RandomCase& c : cases) {
        std::set<std::size_t> lengths;
        std::set<std::string> seen;
        // With at least four chords a run, 500 runs draw 2000 or more chords from a pool of seven
        // or eleven, so a chord that can be drawn at all is practically certain to appear.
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
        EXPECT_EQ(seen, c.pool) << c.mode << " " << c.key;
    }
}

// Fixes the order in which the generator uses up random numbers. Two engines with the same seed
// give the same stream, so replaying the draws by hand matches only if the length comes first and
// then one draw for each chord.
TEST(RandomModes, DrawTheLengthFirstThenEachChord) {
    std::mt19937 random(7);
    std::mt19937 replay(7);
    const auto chords = generate_progression("C", "", theory::MODE_RANDOM, random);

    std::uniform_int_distribution<int> count(4, 8);
    // Both bounds are inclusive: 0 to 6 are the positions of the seven diatonic chords.
    std::uniform_int_distribution<std::size_t> pick(0, 6);
    // The length has to be drawn here, before the loop, because it takes the first value of the
    // stream. Drawing it later would shift every chord after it.
    theory::ChordList expected(static_cast<std::size_t>(count(replay)));
    for (std::string& chord : expected) {
        chord = theory::DIATONIC_CHORDS[0].chords[pick(replay)];
    }
    EXPECT_EQ(chords, expected);
}

// ---- Roman numerals ----------------------------------------------------------------------------

std::string numerals_of(const theory::ChordList& chords, std::string_view key) {
    std::string line;
    for (const std::string& chord : chords) {
        // A chord that cannot be placed has an empty numeral. After the first chord that leaves
        // just its space, so the line still differs from one without the chord.
        line += (line.empty() ? "" : " ") + theory::roman_numeral(chord, key);
    }
    return line;
}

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
        // The mode is written out as text in these calls and not taken from MODE_FIXED. A mode the
        // generator does not know draws at random, so if the text of the fixed mode changed, these
        // calls would no longer give the patterns.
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

// Covers the chords no fixed pattern reaches. The suffix comes from the rule that decides the
// sound, so in C the last pool chord, G13, reads as a plain V, and Dm9 reads as II9 with a capital
// numeral.
TEST(RomanNumerals, NameEveryChordOfEveryPool) {
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"C", {"I ii iii IV V vi vii°", "Imaj7 ii7 iii7 IVmaj7 V7 vi7 vii°7 Isus4 I9 II9 V"}},
        {"G", {"I ii iii IV V vi vii°", "Imaj7 ii7 iii7 IVmaj7 V7 vi7 vii°7 Isus4 I9 II9 V"}},
        {"F", {"I ii iii IV V vi vii°", "Imaj7 ii7 iii7 IVmaj7 V7 vi7 vii°7 Isus4 I9 II9 V"}},
        // Am9 and Dm9 sound as dominant ninths, so they read as such
        {"Am", {"i ii° III iv v VI VII", "i7 ii°7 IIImaj7 iv7 v7 VImaj7 VII7 Isus4 I9 IV9 V7"}},
    };
    for (const auto& diatonic : theory::DIATONIC_CHORDS) {
        // Finds the extended pool by key through a projection, so the two tables may be in
        // different orders. Each diatonic key must have an extended row, because the iterator is
        // dereferenced as it comes back.
        const auto& extended =
            std::ranges::find(theory::EXTENDED_CHORDS, diatonic.key, &theory::ExtendedChords::key);
        const std::string key(diatonic.key);
        // at() throws for a key that is not in the map, so a key added to the table without
        // expectations fails here and does not pass unnoticed.
        EXPECT_EQ(numerals_of({diatonic.chords.begin(), diatonic.chords.end()}, key),
                  expected.at(key).first);
        EXPECT_EQ(numerals_of({extended->chords.begin(), extended->chords.end()}, key),
                  expected.at(key).second);
    }
}

// A root outside the scale is measured against the scale note with its own letter. In C the letter
// B is the seventh degree at pitch class 11, and Bb is 10, one lower, hence ♭VII. In Gb the letter
// C is the fourth degree, sounding 11, and a plain C is one higher, hence ♯IV. A chord or key that
// cannot be read gives an empty numeral.
TEST(RomanNumerals, PlaceTheRootByPitchFirstThenByLetterAndRefuseWhatTheyCannotPlace) {
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        // outside the scale: the letter's degree, flat or sharp against the scale's note
        {"Bb", "C", "♭VII"},
        {"Eb", "C", "♭III"},
        {"F#", "C", "♯IV"},
        {"Db7", "C", "♭II7"},
        {"G#dim", "Am", "♯vii°"},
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
        {"A#", "Gbm", "♯III"},  // as Bb against Bbb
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

// The numeral is a capital when the rule that sounds has a major third, whatever letters the
// symbol holds: Dm9 sounds by the rule for "9" and reads II9, and Cm(maj7) sounds by "maj7" and
// reads Imaj7. The half-diminished chord is marked ø and the diminished one °.
TEST(RomanNumerals, TakeCaseAndSuffixFromTheRuleTheChordSoundsBy) {
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"Bdim7", "C", "vii°7"},    {"Bm7b5", "C", "viiø7"},  {"Dm7", "C", "ii7"},
        {"G7", "C", "V7"},          {"Fmaj7", "C", "IVmaj7"}, {"Bdim", "C", "vii°"},
        {"Csus4", "C", "Isus4"},    {"G9", "C", "V9"},        {"Dm9", "C", "II9"},
        {"Am", "C", "vi"},          {"G13", "C", "V"},        {"Am9", "Am", "I9"},
        {"Cm(maj7)", "C", "Imaj7"}, {"Em7b5", "Dm", "iiø7"},  {"C#dim7", "Dm", "♯vii°7"},
        {"Ebm7", "Ebm", "i7"},
    };
    for (const auto& [chord, key, numeral] : cases) {
        EXPECT_EQ(theory::roman_numeral(chord, key), numeral) << chord << " in " << key;
    }
}

// ---- keys --------------------------------------------------------------------------------------

TEST(Keys, ParseARootOfTheTableAndAnOptionalMinorMark) {
    // Each row gives the text, the tonic without its minor mark, the mode, and the tonic's pitch
    // class counted from C as 0, so "Bbm" is Bb, minor, 10.
    const std::vector<std::tuple<std::string, std::string, theory::Mode, int>> keys{
        {"C", "C", theory::Mode::major, 0},   {"Bbm", "Bb", theory::Mode::minor, 10},
        {"F#", "F#", theory::Mode::major, 6}, {"Ebm", "Eb", theory::Mode::minor, 3},
        {"Am", "A", theory::Mode::minor, 9},  {"Db", "Db", theory::Mode::major, 1},
    };
    for (const auto& [text, tonic, mode, pitch_class] : keys) {
        const std::optional<theory::Key> key = theory::parse_key(text);
        // An ASSERT and not an EXPECT, because the lines after it dereference the optional.
        ASSERT_TRUE(key) << text;
        EXPECT_EQ(key->tonic(), tonic);
        EXPECT_EQ(key->mode(), mode) << text;
        EXPECT_EQ(key->tonic_pitch_class(), pitch_class) << text;
        EXPECT_EQ(key->name(), text);
    }
    // A key is one root of the table with at most one small m after it and nothing else, not even
    // a space. Parsing does not fall back on C as chord roots do: it gives no key at all, and the
    // palette and transposition depend on that.
    for (const char* text :
         {"Amin", "Cm7", "", "X", "Cb", "m", "c", "Cmm", " C", "C ", "E#m", "Bbb", "A#M", "Cmaj"}) {
        EXPECT_FALSE(theory::parse_key(text)) << text;
    }
}

TEST(Keys, NameEachTonicByTheSpellingOfFewerAccidentals) {
    // Sharps count as positive and flats as negative. The rarer spellings go past seven: A major
    // has 3 sharps and raising it to A# adds 7, which makes 10, while Gb major has 6 flats and its
    // minor 3 more, which makes -9.
    const std::vector<std::tuple<const char*, int>> signatures{
        {"C", 0},   {"G", 1},   {"F", -1},   {"F#", 6},  {"Gb", -6}, {"Db", -5},
        {"B", 5},   {"Am", 0},  {"Ebm", -6}, {"D#m", 6}, {"C#m", 4}, {"Bbm", -5},
        {"Cm", -3}, {"A#", 10}, {"Gbm", -9}, {"C#", 7},
    };
    for (const auto& [text, count] : signatures) {
        EXPECT_EQ(theory::signature(*theory::parse_key(text)), count) << text;
    }
    // The pitch class may be any integer and is taken modulo 12, so -6 means 6, 15 means 3 and -11
    // means 1. The name is the preferred spelling, and the other one is the rival where both need
    // six accidentals, as with F# and Gb or Ebm and D#m.
    EXPECT_EQ(theory::key_names(6, theory::Mode::major).name, "F#");
    EXPECT_EQ(theory::key_names(-6, theory::Mode::major).other, "Gb");
    EXPECT_EQ(theory::key_names(15, theory::Mode::minor).name, "Ebm");
    EXPECT_EQ(theory::key_names(3, theory::Mode::minor).other, "D#m");
    EXPECT_EQ(theory::key_names(-11, theory::Mode::major).name, "Db");
    EXPECT_EQ(theory::key_names(1, theory::Mode::minor).name, "C#m");
    for (int pc = 0; pc < 12; ++pc) {
        for (theory::Mode mode : {theory::Mode::major, theory::Mode::minor}) {
            for (std::string_view name :
                 {theory::key_names(pc, mode).name, theory::key_names(pc, mode).other}) {
                // Tonics with one preferred spelling leave the other name empty, so there is
                // nothing to parse.
                if (name.empty()) {
                    continue;
                }
                const std::optional<theory::Key> key = theory::parse_key(name);
                ASSERT_TRUE(key) << name;
                EXPECT_EQ(key->tonic_pitch_class(), pc);
                EXPECT_EQ(key->mode(), mode);
                // No suggested name needs more than six accidentals. Spellings such as A# major
                // can be parsed but must not be offered.
                EXPECT_LE(std::abs(theory::signature(*key)), 6) << name;
            }
        }
    }
}

// Both modes on every root of the table, including spellings like A# and Gb minor that key_names
// would not suggest. The results are dereferenced without a check, so every root in the table has
// to parse as a key.
std::vector<theory::Key> every_key() {
    std::vector<theory::Key> keys;
    for (const theory::RootNote& root : theory::NOTE_MAP) {
        keys.push_back(*theory::parse_key(root.root));
        keys.push_back(*theory::parse_key(std::string(root.root) + "m"));
    }
    return keys;
}

// A scale uses each letter once, but a note whose spelling is not in the table is written by its
// pitch. The seventh of F# would be E#, so it appears as F, and the fourth of Gb would be Cb, so
// it appears as B.
TEST(Keys, SpellScalesByConsecutiveLettersWithinTheTable) {
    const std::vector<std::pair<const char*, const char*>> scales{
        {"C", "C D E F G A B"},        {"F#", "F# G# A# B C# D# F"},  {"Gb", "Gb Ab Bb B Db Eb F"},
        {"Ebm", "Eb F Gb Ab Bb B Db"}, {"D#m", "D# F F# G# A# B C#"}, {"Bbm", "Bb C Db Eb F Gb Ab"},
        {"A#", "A# C D D# F G A"},     {"Gbm", "Gb Ab A B Db D E"},   {"G#m", "G# A# B C# D# E F#"},
        {"Db", "Db Eb F Gb Ab Bb C"},
    };
    for (const auto& [key, scale] : scales) {
        const auto roots = theory::scale_roots(*theory::parse_key(key));
        EXPECT_EQ(joined({roots.begin(), roots.end()}), scale) << key;
    }
    // every key the parse accepts: roots of the table sounding the scale, by letter where the
    // table has that spelling
    constexpr std::string_view letters = "CDEFGAB";
    for (const theory::Key& key : every_key()) {
        // Three views of one scale that have to agree degree by degree: the names, the pitch
        // classes and the spelling by letter.
        const auto roots = theory::scale_roots(key);
        const auto classes = theory::scale_pitch_classes(key);
        const auto spelled = theory::scale_letters(key);
        for (std::size_t i = 0; i < 7; ++i) {
            const std::optional<int> note = theory::find_root_note(roots[i]);
            ASSERT_TRUE(note) << key.name() << " " << roots[i];
            EXPECT_EQ(*note % 12, classes[i]) << key.name();
            // Letters are numbered from C as 0 and wrap after B. In G the tonic is letter 4, so
            // the fourth degree at i = 3 is (4 + 3) % 7 = 0, which is C.
            EXPECT_EQ(spelled[i].letter, static_cast<int>((letters.find(key.tonic()[0]) + i) % 7));
            // The letter of the name is checked only when the table has that spelling. Otherwise
            // the name begins with a different letter, as F does in place of E#.
            if (theory::note_map_root(spelled[i])) {
                EXPECT_EQ(roots[i].front(), letters[static_cast<std::size_t>(spelled[i].letter)])
                    << key.name();
            }
        }
    }
}

// ---- lead sheet: editing, palette, transposition -----------------------------------------------

theory::LeadSheet sheet_of(std::string key, std::size_t chords) {
    theory::LeadSheet sheet{std::move(key), {}};
    for (std::size_t i = 0; i < chords; ++i) {
        // The symbols are numbered so that no two are alike, and a write at the wrong index or a
        // shifted chord shows up in the comparison.
        sheet.chords.push_back("C" + std::to_string(i));
    }
    return sheet;
}

// An index below the size replaces a chord, an index equal to the size appends one, and anything
// further is refused. Appending stops at 32 chords: in a full sheet index 31 can still be
// rewritten but 32 cannot, and a sheet of 40 refuses even index 3.
TEST(LeadSheetEditing, WritesAtTheCursorWithinThirtyTwoChords) {
    struct Case {
        std::size_t size;
        std::size_t at;
        std::optional<std::size_t> changed;  // the chord that becomes "G7", if any
    };
    const std::vector<Case> cases{
        {0, 0, 0},    {3, 0, 0},    {3, 2, 2},    {3, 3, 3},  {3, 4, {}},  {0, 1, {}},
        {31, 31, 31}, {32, 31, 31}, {32, 32, {}}, {32, 0, 0}, {40, 3, {}}, {3, SIZE_MAX, {}},
    };
    for (const Case& c : cases) {
        const theory::LeadSheet before = sheet_of("C", c.size);
        const std::optional<theory::LeadSheet> after = theory::write_chord(before, c.at, "G7");
        // Stays empty when the write should be refused, so the comparison covers the refusal as
        // well as the result.
        std::optional<theory::LeadSheet> expected;
        if (c.changed) {
            expected = before;
            // Grows the sheet only when appending: at index 3 of 3 chords the new size is max(3,
            // 4) = 4, while at index 2 it is max(3, 3) and nothing changes.
            expected->chords.resize(std::max(c.size, *c.changed + 1));
            expected->chords[*c.changed] = "G7";
        }
        EXPECT_EQ(after, expected) << c.size << " chords, at " << c.at;
    }
    // The chord already there, written again, is a write like any other.
    EXPECT_EQ(theory::write_chord({"C", {"C", "G7"}}, 1, "G7"),
              (theory::LeadSheet{"C", {"C", "G7"}}));
}

// An index past the end is not an error here: the sheet comes back as it was, whereas write_chord
// answers with nothing.
TEST(LeadSheetEditing, RemovesAChordInRangeAndNothingElse) {
    const theory::LeadSheet sheet{"Am", {"Am", "F", "G"}};
    EXPECT_EQ(theory::remove_chord(sheet, 0), (theory::LeadSheet{"Am", {"F", "G"}}));
    EXPECT_EQ(theory::remove_chord(sheet, 1), (theory::LeadSheet{"Am", {"Am", "G"}}));
    EXPECT_EQ(theory::remove_chord(sheet, 2), (theory::LeadSheet{"Am", {"Am", "F"}}));
    // Tests the first index past the end, the one after it, and the largest possible index, where
    // adding one would wrap round to zero.
    for (std::size_t at : {std::size_t{3}, std::size_t{4}, SIZE_MAX}) {
        EXPECT_EQ(theory::remove_chord(sheet, at), sheet) << at;
    }
    EXPECT_EQ(theory::remove_chord(theory::LeadSheet{}, 0), theory::LeadSheet{});
}

// Joins the palette's symbols into one line for the tables below. A key that does not parse has an
// empty palette and so an empty line.
std::string palette_chords(std::string_view key, theory::PaletteChords kind) {
    std::string line;
    for (const theory::PaletteChord& chord : theory::palette(key, kind)) {
        line += (line.empty() ? "" : " ") + chord.chord;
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

// Looking at the last character is enough for the keys used here, because a root of the table ends
// in a capital letter, # or b, and the minor mark is a single small m.
bool is_minor(std::string_view key) {
    return key.ends_with('m');
}

// Minor keys use the natural minor scale, so the fifth chord is minor and the seventh is a major
// triad a whole tone below the tonic: Em and G in A minor. Where a root is missing from the table,
// the palette writes its enharmonic, as with Fdim on the seventh degree of F#.
TEST(Palette, OffersTheSevenDiatonicTriadsOfEveryKey) {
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
    for (const char* text : {"", "Amin", "Cm7", "H", "Cb"}) {
        EXPECT_TRUE(theory::palette(text, theory::PaletteChords::triads).empty()) << text;
        EXPECT_TRUE(theory::palette(text, theory::PaletteChords::sevenths).empty()) << text;
    }
}

// Three keys are written out in full, and then every key is checked against the pattern of
// qualities by degree.
TEST(Palette, OffersTheSeventhsOnTheSameRoots) {
    EXPECT_EQ(palette_chords("C", theory::PaletteChords::sevenths),
              "Cmaj7 Dm7 Em7 Fmaj7 G7 Am7 Bm7b5");
    EXPECT_EQ(palette_chords("Am", theory::PaletteChords::sevenths),
              "Am7 Bm7b5 Cmaj7 Dm7 Em7 Fmaj7 G7");
    EXPECT_EQ(palette_chords("Gb", theory::PaletteChords::sevenths),
              "Gbmaj7 Abm7 Bbm7 Bmaj7 Db7 Ebm7 Fm7b5");
    // The qualities by scale degree. The minor list is the major one started from its sixth entry,
    // as a natural minor scale has the notes of the major scale three semitones higher. A change
    // to one list therefore needs the same change in the other.
    const std::vector<std::string_view> major{"maj7", "m7", "m7", "maj7", "7", "m7", "m7b5"};
    const std::vector<std::string_view> minor{"m7", "m7b5", "maj7", "m7", "m7", "maj7", "7"};
    for (const theory::Key& key : every_key()) {
        const std::string name = key.name();
        const auto triads = theory::palette(name, theory::PaletteChords::triads);
        const auto sevenths = theory::palette(name, theory::PaletteChords::sevenths);
        ASSERT_EQ(sevenths.size(), 7u);
        const bool minor_key = key.mode() == theory::Mode::minor;
        for (std::size_t i = 0; i < 7; ++i) {
            // The expected root is taken from the triad on the same degree, so the two kinds of
            // palette cannot spell a degree differently.
            EXPECT_EQ(sevenths[i].chord, std::string(theory::chord_root(triads[i].chord)) +
                                             std::string((minor_key ? minor : major)[i]));
        }
        EXPECT_EQ(
            palette_numerals(name, theory::PaletteChords::sevenths),
            minor_key ? "i7 iiø7 IIImaj7 iv7 v7 VImaj7 VII7" : "Imaj7 ii7 iii7 IVmaj7 V7 vi7 viiø7")
            << name;
    }
}

// Folds the spelled notes into one octave and drops their order: Dm7 is 62 65 69 72 and becomes 0,
// 2, 5, 9. Chords compared this way may differ in octave and inversion.
std::set<int> pitch_classes_of(std::string_view chord) {
    std::set<int> classes;
    for (int note : chord_to_notes(chord)) {
        classes.insert(note % 12);
    }
    return classes;
}

// Builds each chord independently of its symbol, by taking every second note of the scale, and
// compares that with what the symbol sounds.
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
                    // The index wraps past the seventh degree. In C the triad on degree 6 takes
                    // positions 6, 8 % 7 = 1 and 10 % 7 = 3, which are B, D and F, the notes of
                    // Bdim.
                    stacked.insert(scale[(degree + 2 * third) % 7]);
                }
                EXPECT_EQ(pitch_classes_of(chords[degree].chord), stacked)
                    << chords[degree].chord << " in " << key.name();
                EXPECT_TRUE(theory::find_root_note(theory::chord_root(chords[degree].chord)));
            }
        }
    }
}

// Every chord the generator writes, as sheets in their keys.
std::vector<theory::LeadSheet> generated_sheets() {
    std::vector<theory::LeadSheet> sheets;
    std::mt19937 random(1);
    for (const auto& diatonic : theory::DIATONIC_CHORDS) {
        const std::string key(diatonic.key);
        for (const auto& progression : theory::PROGRESSIONS) {
            sheets.push_back(
                {key, generate_progression(key, progression.style, theory::MODE_FIXED, random)});
        }
        // Each whole pool goes in as a sheet too, so that the chords only the random modes can
        // draw are transposed as well.
        sheets.push_back({key, {diatonic.chords.begin(), diatonic.chords.end()}});
        const auto& extended =
            *std::ranges::find(theory::EXTENDED_CHORDS, diatonic.key, &theory::ExtendedChords::key);
        sheets.push_back({key, {extended.chords.begin(), extended.chords.end()}});
    }
    return sheets;
}

std::vector<std::set<int>> sounding(const theory::ChordList& chords, int semitones) {
    std::vector<std::set<int>> classes;
    for (const std::string& chord : chords) {
        std::set<int> moved;
        for (int pc : pitch_classes_of(chord)) {
            moved.insert((pc + semitones) % 12);
        }
        classes.push_back(moved);
    }
    return classes;
}

// Tests four things for each sheet and distance: the key moves by the right amount and keeps its
// mode, every root is in the table, the numerals stay the same relative to the key, and each chord
// sounds the old one moved.
TEST(Transposition, MovesEveryGeneratedSheetKeepingItsNumeralsAndSound) {
    for (const theory::LeadSheet& sheet : generated_sheets()) {
        for (int semitones = 0; semitones < 12; ++semitones) {
            const theory::LeadSheet moved = theory::transpose(sheet, semitones);
            const std::string label = sheet.key + " " + joined(sheet.chords) + " up " +
                                      std::to_string(semitones) + ": " + joined(moved.chords);
            const std::optional<theory::Key> key = theory::parse_key(moved.key);
            // Stops the test here if the new key does not parse, because the key is dereferenced
            // below.
            ASSERT_TRUE(key) << label;
            EXPECT_EQ(key->tonic_pitch_class(),
                      (theory::parse_key(sheet.key)->tonic_pitch_class() + semitones) % 12);
            EXPECT_EQ(key->mode(), theory::parse_key(sheet.key)->mode());
            for (const std::string& chord : moved.chords) {
                EXPECT_TRUE(theory::find_root_note(theory::chord_root(chord))) << label;
            }
            EXPECT_EQ(numerals_of(moved.chords, moved.key), numerals_of(sheet.chords, sheet.key))
                << label;
            EXPECT_EQ(sounding(moved.chords, 0), sounding(sheet.chords, semitones)) << label;
            // Going on to the full octave and going back by the same distance must both restore
            // the sheet exactly, names included. Whatever spelling the key had on the way, F# or
            // Gb for instance, nothing may be lost.
            EXPECT_EQ(theory::transpose(moved, 12 - semitones), sheet) << label;
            EXPECT_EQ(theory::transpose(moved, -semitones), sheet) << label;
            EXPECT_EQ(theory::transpose(moved, 12), moved) << label;
        }
        EXPECT_EQ(theory::transpose(sheet, 12), sheet);
        EXPECT_EQ(theory::transpose(sheet, 0), sheet);
    }
}

// Distances outside 0..11 must act like their remainder. In C++ the remainder takes the sign of
// the dividend, so -13 % 12 is -1, and adding 12 and taking the remainder again gives 11.
TEST(Transposition, TakesAnyNumberOfSemitonesModTwelve) {
    const theory::LeadSheet sheet{"Am", {"Am", "Dm7", "E7", "G#dim"}};
    for (int semitones : {-13, -12, -7, -1, 1, 5, 11, 23, 1200}) {
        EXPECT_EQ(theory::transpose(sheet, semitones),
                  theory::transpose(sheet, ((semitones % 12) + 12) % 12))
            << semitones;
    }
    EXPECT_EQ(theory::transpose(sheet, INT_MAX), theory::transpose(sheet, INT_MAX % 12));
    // INT_MIN has no positive counterpart in an int, so a solution that negates the distance would
    // overflow. INT_MIN % 12 is -8, so this is a move by 4, and the INT_MAX line above is a move
    // by 7.
    EXPECT_EQ(theory::transpose(sheet, INT_MIN), theory::transpose(sheet, 12 + INT_MIN % 12));
}

// A root is carried over as a degree and an alteration and then spelled in the new key. From C up
// 9, Eb is the lowered third; the third of A is C#, and lowering it gives C.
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
        {"Gb", "Gb B Db", 0, "F#", "F# B C#"},  // even in place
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
    // Cuts a line at its spaces, the reverse of joined for symbols that contain none. It serves
    // both the input and the expected chords, so a case stays readable as two lines of text.
    auto split = [](const std::string& line) {
        theory::ChordList chords;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            chords.push_back(word);
        }
        return chords;
    };
    for (const Case& c : cases) {
        const theory::LeadSheet moved = theory::transpose({c.key, split(c.chords)}, c.semitones);
        EXPECT_EQ(moved, (theory::LeadSheet{c.moved_key, split(c.moved)}))
            << c.chords << " in " << c.key << " by " << c.semitones << ": " << moved.key << " "
            << joined(moved.chords);
    }
}

// Text without a root counts as a chord on C, so two semitones up it gains a written D: "7"
// becomes "D7" and an empty text becomes "D". The sound is compared as well, to show that the new
// text reads as the old chord moved.
TEST(Transposition, KeepsTheSoundOfTextWithoutARootAndLeavesANonKeyAlone) {
    const theory::ChordList odd{"", "7", "#m", "#dim7", "\xE3\x83\x89m7", "H#m", "#", "b"};
    const theory::LeadSheet moved = theory::transpose({"C", odd}, 2);
    EXPECT_EQ(moved.chords,
              (theory::ChordList{"D", "D7", "D", "Ddim7", "D\xE3\x83\x89m7", "Dm", "D", "D"}));
    EXPECT_EQ(sounding(moved.chords, 0), sounding(odd, 2));
    // None of these texts parses as a key. The whole sheet then stays as it is, including chords
    // that could have been moved by themselves.
    for (const char* key : {"", "Amin", "Cm7", "H", "Cb"}) {
        const theory::LeadSheet sheet{key, {"C", "F#", "H7"}};
        EXPECT_EQ(theory::transpose(sheet, 5), sheet) << key;
    }
}

// Takes the notes by value, so the caller's chord keeps its order. brute_movement assumes both
// chords ascend, whereas theory::voice_movement accepts any order.
std::vector<int> sorted_copy(std::vector<int> notes) {
    std::ranges::sort(notes);
    return notes;
}

// ---- voicing -----------------------------------------------------------------------------------

// Every monotone pairing that covers both chords is a path through the grid of pairs, from the
// two lowest notes to the two highest, a step up in one chord or both at a time. The cheapest
// rest of a path from every pair, filled in from the highest pair down.
std::int64_t brute_movement(const std::vector<int>& a, const std::vector<int>& b) {
    constexpr std::size_t most = 8;  // the chords compared here have at most six notes
    std::array<std::array<std::int64_t, most>, most> rest{};
    // The index is tested before it is decremented, which lets an unsigned counter reach 0 and
    // stop. Going downwards is required, because each cell reads the cells above it in one or both
    // chords.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            // Marks a pair with no step onward. This holds for the pair of the two highest notes
            // alone, where the path ends and the rest costs 0.
            std::int64_t onward = INT64_MAX;
            if (i + 1 < a.size()) {
                onward = std::min(onward, rest.at(i + 1).at(j));
            }
            if (j + 1 < b.size()) {
                onward = std::min(onward, rest.at(i).at(j + 1));
            }
            if (i + 1 < a.size() && j + 1 < b.size()) {
                onward = std::min(onward, rest.at(i + 1).at(j + 1));
            }
            // Both notes are widened before the subtraction, so the difference cannot overflow an
            // int. From a single 60 to 55 60 64 the cells come out, from the top, as 4, then 0 +
            // 4, then 5 + 4 = 9.
            rest.at(i).at(j) = std::abs(std::int64_t{a[i]} - std::int64_t{b[j]}) +
                               (onward == INT64_MAX ? 0 : onward);
        }
    }
    // The cell of the two lowest notes holds the cost of the whole path. If either chord is empty
    // the loops never run and this is 0, the same answer voice_movement is expected to give.
    return rest[0][0];
}

// Each pitch class of the spelled chord at each of its places in 48..84.
std::vector<std::vector<int>> every_voicing(std::string_view chord) {
    // Starts with a single voicing that has no notes. Each round extends the voicings it finds, so
    // starting with none at all would leave the result empty.
    std::vector<std::vector<int>> voicings{{}};
    for (int pc : pitch_classes_of(chord)) {
        std::vector<std::vector<int>> longer;
        for (const std::vector<int>& voicing : voicings) {
            // Both ends are included, so C has four places, 48, 60, 72 and 84, and every other
            // class three. A C major triad therefore has 4 * 3 * 3 = 36 voicings.
            for (int note = 48; note <= 84; ++note) {
                if (note % 12 == pc) {
                    longer.push_back(voicing);
                    longer.back().push_back(note);
                }
            }
        }
        voicings = longer;
    }
    // Notes were added in order of pitch class, not of height. They must ascend for brute_movement
    // and for the comparison with the library's result.
    for (std::vector<int>& voicing : voicings) {
        std::ranges::sort(voicing);
    }
    return voicings;
}

// The reference for theory::lead, found by pricing every voicing in range. The chord before must
// have notes: from an empty one every voicing would cost 0 and the lowest would win, whereas lead
// then starts from the spelling.
std::vector<int> brute_lead(std::vector<int> from, std::string_view chord) {
    std::ranges::sort(from);
    std::vector<std::vector<int>> voicings = every_voicing(chord);
    std::ranges::sort(voicings);  // lowest first, so the first of the least is the tie's winner
    std::vector<int> best;
    std::int64_t least = INT64_MAX;
    for (const std::vector<int>& voicing : voicings) {
        if (const std::int64_t cost = brute_movement(from, voicing); cost < least) {
            least = cost;
            best = voicing;
        }
    }
    return best;
}

// The movement is the sum of distances over a pairing in which every note of both chords has a
// partner. From 48 84 to 60 72 that is 12 + 12 = 24. An empty chord costs nothing, and the row
// from INT_MIN to INT_MAX needs a result of 64 bits.
TEST(Voicing, MovementIsTheCheapestPairingThatLeavesNoNoteAlone) {
    const std::vector<std::tuple<std::vector<int>, std::vector<int>, std::int64_t>> cases{
        {{60, 64, 67}, {60, 64, 67}, 0},
        {{60, 64, 67}, {59, 62, 65, 67}, 4},  // C to G7/B: 60-59, 64-62, 64-65, 67-67
        {{60, 64, 67}, {62, 65, 69}, 5},      // 2 + 1 + 2, voice by voice
        {{60}, {55, 60, 64}, 9},              // one note serves all three
        {{60, 72}, {60}, 12},
        {{48, 84}, {60, 72}, 24},
        {{67, 60, 64}, {64, 60, 67}, 0},  // any order
        {{60, 60, 67}, {60, 67}, 0},      // doubled notes pair with the same one
        {{}, {60}, 0},
        {{60}, {}, 0},
        {{INT_MIN}, {INT_MAX}, std::int64_t{INT_MAX} - INT_MIN},
    };
    for (const auto& [from, to, expected] : cases) {
        EXPECT_EQ(theory::voice_movement(from, to), expected)
            << testing::PrintToString(from) << " to " << testing::PrintToString(to);
    }
    // and against every pairing, both ways round, for chords of one to five notes
    const std::vector<std::vector<int>> chords{
        {60}, {48, 72}, {55, 59, 62}, {52, 60, 67, 71}, {50, 57, 60, 64, 65}, {84, 83, 48}};
    // Each pair is tried in both directions, and one chord is listed out of order. Only the
    // reference gets sorted copies; the library function has to cope with the raw order.
    for (const auto& a : chords) {
        for (const auto& b : chords) {
            EXPECT_EQ(theory::voice_movement(a, b), brute_movement(sorted_copy(a), sorted_copy(b)));
        }
    }
}

TEST(Voicing, LeadsEachChordToTheVoicingThatMovesLeastTheLowerOnATie) {
    // A set, so symbols that the pools repeat are tested once. "H" is not a root of the table and
    // is led as a C major triad.
    std::set<std::string> chords{"C", "F#", "Bb", "B9", "Bm7b5", "Bdim7", "Csus4", "G13", "H"};
    for (const auto& pool : theory::EXTENDED_CHORDS) {
        chords.insert(pool.chords.begin(), pool.chords.end());
    }
    // The chord before may lie outside 48..84, as 30 and 100 do, or crowd the upper edge, but the
    // chord it leads to must stay inside. The brute search offers no voicing beyond those limits.
    const std::vector<std::vector<int>> froms{
        {60, 64, 67}, {47, 55, 62, 65},     {66},         {48, 60, 72} /* one pitch class */,
        {30, 100},    {52, 59, 62, 66, 69}, {84, 85, 86}, {69, 52, 62, 57} /* in any order */};
    for (const std::vector<int>& from : froms) {
        for (const std::string& chord : chords) {
            const std::vector<int> led = theory::lead(from, chord);
            EXPECT_EQ(led, brute_lead(from, chord))
                << chord << " from " << testing::PrintToString(from);
        }
    }
    // a tie: C from a lone F# moves 6 + 2 + 1 as C E G or E G C
    EXPECT_EQ(theory::lead(std::vector<int>{66}, "C"), (std::vector<int>{60, 64, 67}));
    // Confirms that the two voicings cost the same, so the line above really tests the rule for
    // ties.
    EXPECT_EQ(brute_movement({66}, {64, 67, 72}), brute_movement({66}, {60, 64, 67}));
}

// Each chord is led from the voicing just chosen for the one before, so a wrong choice would carry
// on down the line. That is why every step is compared with both the single-step lead and the
// brute search.
TEST(Voicing, SmoothLineStaysInRangeAndStartsAsSpelledOrFromTheChordBefore) {
    const theory::ChordList line{"C",  "Am7", "Dm9", "G7",     "Cmaj7", "Bm7b5",
                                 "E7", "Am",  "B9",  "F#dim7", "Gsus4", "Bb"};
    const auto voiced = theory::voice(line, theory::Voicing::smooth);
    ASSERT_EQ(voiced.size(), line.size());
    EXPECT_EQ(voiced[0], chord_to_notes("C"));
    for (std::size_t k = 0; k < line.size(); ++k) {
        for (int note : voiced[k]) {
            EXPECT_GE(note, 48) << line[k];
            EXPECT_LE(note, 84) << line[k];
        }
        if (k > 0) {
            EXPECT_EQ(voiced[k], theory::lead(voiced[k - 1], line[k])) << line[k];
            EXPECT_EQ(voiced[k], brute_lead(voiced[k - 1], line[k])) << line[k];
        }
    }
    // a loop's second pass starts from where the first ended
    const auto again = theory::voice(line, theory::Voicing::smooth, voiced.back());
    EXPECT_EQ(again[0], theory::lead(voiced.back(), "C"));
    EXPECT_EQ(again[0], brute_lead(voiced.back(), "C"));
    // Shows that the chord passed in is used. If it were ignored, the second pass would begin
    // again with the spelled C.
    EXPECT_NE(again[0], voiced[0]);
    for (std::size_t k = 1; k < line.size(); ++k) {
        EXPECT_EQ(again[k], theory::lead(again[k - 1], line[k]));
    }
    // a first chord reaching above 84 goes down an octave as a whole
    EXPECT_EQ(theory::voice(theory::ChordList{"B9"}, theory::Voicing::smooth)[0],
              (std::vector<int>{59, 63, 66, 69, 73}));
    // With no chord before it, lead starts from the spelling as voice does. B9 is spelled 71 75 78
    // 81 85; just its top note is too high, but all five drop by 12 so that the shape is kept. A#9
    // tops out at exactly 84 and stays.
    EXPECT_EQ(theory::lead({}, "B9"), (std::vector<int>{59, 63, 66, 69, 73}));
    EXPECT_EQ(theory::lead({}, "A#9"), chord_to_notes("A#9"));  // 84 is in range
    EXPECT_TRUE(theory::voice(theory::ChordList{}, theory::Voicing::smooth).empty());
}

// Notes may split or merge between chords of different sizes. From G7 at 59 62 65 67 to C9, the 59
// goes to both 58 and 60, 62 and 67 stay, and 65 goes to 64, a movement of 3.
TEST(Voicing, TriadsSeventhsAndNinthsLeadIntoEachOther) {
    // C to G7 to C9 to F and back: sizes change at every step
    const theory::ChordList line{"C", "G7", "C9", "F", "Dm9", "G"};
    // Leading from the first chord's own spelling leaves C where it is, at a movement of 0, so the
    // expected line starts from a known place.
    const auto voiced = theory::voice(line, theory::Voicing::smooth, std::vector<int>{60, 64, 67});
    const std::vector<std::vector<int>> expected{{60, 64, 67},         {59, 62, 65, 67},
                                                 {58, 60, 62, 64, 67}, {57, 60, 65},
                                                 {57, 60, 62, 64, 66}, {59, 62, 67}};
    EXPECT_EQ(voiced, expected);
    for (std::size_t k = 1; k < line.size(); ++k) {
        EXPECT_EQ(voiced[k], brute_lead(voiced[k - 1], line[k])) << line[k];
    }
}

// In this mode neither the chord before nor the range plays a part: B9 keeps its 85, which the
// smooth mode would lower. "H7" and the empty text are spelled on C here as elsewhere.
TEST(Voicing, AsSpelledIsTheSpellingWhateverItIsLedFrom) {
    const theory::ChordList line{"C", "Bm7b5", "B9", "H7", "", "Dm9"};
    const std::vector<int> before{30, 40};
    for (const auto& voiced : {theory::voice(line, theory::Voicing::as_spelled),
                               theory::voice(line, theory::Voicing::as_spelled, before)}) {
        ASSERT_EQ(voiced.size(), line.size());
        for (std::size_t k = 0; k < line.size(); ++k) {
            EXPECT_EQ(voiced[k], chord_to_notes(line[k]));
        }
    }
}

// ---- naming what sounds ----------------------------------------------------------------------

TEST(NameNotes, NamesChordsIntervalsAndNotes) {
    // The number of pitch classes decides the form of the name. One gives a note name or the span
    // of its octaves, two give an interval, and three or more give a chord if the vocabulary knows
    // it. In 64 72 76 84 the 76 repeats the lowest note, so the interval is 72 - 64 = 8 semitones,
    // a minor sixth. Each octave adds 7 to the number: 60 to 76 is a third plus 7, a tenth, and
    // six octaves make 6 * 7 + 1 = 43.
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

// Some chords are recognised with a tone missing and then carry a flag that says so. The fifth may
// be absent, and in elevenths and thirteenths the ninth too: 60 64 70 81 is named C13 with
// neither. In 56 62 64 the root is E, above the lowest note, and its fifth B is missing.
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

// The octave is the floor of note / 12, minus 1, so 60 gives 5 - 1 = 4. For -1 the floor is -1 and
// the octave -2, with pitch class 11, hence B-2; division that truncates towards zero would put it
// an octave too high. INT_MIN works out the same way, to pitch class 4 and octave -178956972.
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
    // The bass drops an octave and the other notes rise by 12, 24, 0, 12 and so on, so the bass
    // stays lowest and the name must not change. C at 60 64 67 becomes 48 76 91.
    std::vector<int> spread{voicing.front() - 12};
    for (std::size_t k = 1; k < voicing.size(); ++k) {
        spread.push_back(voicing[k] + 12 * static_cast<int>(k % 3));
    }
    // Adds the bass two octaves up, the top note one octave up, and the second note again at the
    // same pitch, without sorting. The voicing needs at least two notes. C becomes 60 64 67 84 79
    // 64.
    std::vector<int> doubled = voicing;
    doubled.push_back(voicing.front() + 24);
    doubled.push_back(voicing.back() + 12);
    doubled.push_back(voicing[1]);
    return {voicing, spread, doubled};
}

// Each tone of the chord as the bass, the others above it within the octave.
std::vector<int> over_tone(int root, std::span<const int> intervals, std::size_t bass_tone) {
    // Puts the bass in 48..59, whatever the size of the interval: a ninth of 14 counts as 2.
    const int bass = 48 + (root + intervals[bass_tone]) % 12;
    std::vector<int> notes{bass};
    for (int step : intervals) {
        // Folds each tone into the octave above the bass. The difference is negative here, so 12
        // is added to its remainder. For G7 over its third the bass is 59, and the root gives 7 -
        // 59 = -52, remainder -4, then 8, so 67. The result is 59 67 62 65, in the order of the
        // intervals.
        const int note = bass + ((root + step - bass) % 12 + 12) % 12;
        // The bass tone itself comes out at a distance of 0. It is already in the list, so it is
        // skipped.
        if (note != bass) {
            notes.push_back(note);
        }
    }
    return notes;
}

// Names each quality with every one of its tones as the bass, in each arrangement of the notes.
// Some inversions go by another chord with the same notes: Cm7 over Eb is named Eb6, and the
// evenly spaced C#dim7 takes its name from each bass in turn.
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
        // There must be one name for each interval. The loop below uses the same index for both,
        // so a short row has to stop the test here.
        ASSERT_EQ(c.names.size(), c.intervals.size()) << c.names.front();
        for (std::size_t tone = 0; tone < c.intervals.size(); ++tone) {
            for (const std::vector<int>& notes :
                 arrangements(over_tone(c.root, c.intervals, tone))) {
                EXPECT_EQ(theory::name_notes(notes), c.names[tone])
                    << ::testing::PrintToString(notes);
            }
        }
        // The identified root and bass are checked in root position only, where both must be the
        // row's own root. In an inversion the name may belong to another root.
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
        // Compares the qualities collected above with the vocabulary itself, so a quality added
        // there without a row in this table fails.
        EXPECT_TRUE(named.contains(quality.suffix)) << quality.suffix;
    }
}

// Ties the two directions together: symbols are spelled as notes and the notes are named again,
// for every rule on every root. The names need not return the same text, since the root may be
// respelled, but they must stand for the same chord.
TEST(NameNotes, NamesFromTheSpellingReadBackToTheSameNotesForEveryRuleAndRoot) {
    // roots as the names write them, by the family of the chord's third
    constexpr std::array<std::string_view, 12> major{"C",  "Db", "D",  "Eb", "E",  "F",
                                                     "F#", "G",  "Ab", "A",  "Bb", "B"};
    // Indexed by pitch class. The minor family writes C# and G# where the major one writes Db and
    // Ab, and the diminished family also has D# and A# for Eb and Bb.
    constexpr std::array<std::string_view, 12> minor{"C",  "C#", "D",  "Eb", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "Bb", "B"};
    constexpr std::array<std::string_view, 12> diminished{"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};
    for (const theory::QualityRule& rule : theory::QUALITY_RULES) {
        // Searching for "dim" finds both the triad and the seventh. The half-diminished marker
        // does not contain that word, so it is tested by itself.
        const bool is_diminished =
            rule.marker.find("dim") != std::string_view::npos || rule.marker == "m7b5";
        // The diminished family has to be chosen first, because its chords have a minor third too
        // and would otherwise be given the minor spellings.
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
                // The root is spelled by its pitch and family, not as in the symbol, so both A#
                // and Bb as major triads must be named Bb.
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
                        // The name may end in a slash and a bass note, which must affect neither
                        // the rule nor the notes: G7/B has to read as G7, with pitch classes 2, 5,
                        // 7 and 11.
                        EXPECT_EQ(theory::quality_rule(name).marker, chord->quality) << name;
                        EXPECT_EQ(pitch_classes_of(name), classes) << symbol << " as " << name;
                    }
                }
            }
        }
    }
}

// Tests above also index these tables by position, taking entry 0 of the diatonic chords for C
// major and entry 1 for G, so a new order would affect them as well as the form.
TEST(Tables, KeepTheOrderTheFormLists) {
    EXPECT_EQ(theory::DIATONIC_CHORDS[2].key, "Am");
    EXPECT_EQ(theory::PROGRESSIONS[0].style, "ポップ");
    EXPECT_EQ(theory::PROGRESSIONS[2].style, "ブルース");
    // The degree sign is written as its two UTF-8 bytes, so that a similar-looking character in
    // the table cannot pass for it.
    EXPECT_EQ(theory::ROMAN_MAP.back().numeral, "vii\xC2\xB0");  // ends in U+00B0
}

}  // namespace
