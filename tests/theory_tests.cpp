#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "theory/chord.h"
#include "theory/key.h"
#include "theory/naming.h"
#include "theory/numeral.h"
#include "theory/progression.h"

namespace {

using theory::chord_to_notes;
using theory::generate_progression;

struct SpellingCase {
    std::string chord;
    std::vector<int> notes;
};

std::ostream& operator<<(std::ostream& out, const SpellingCase& c) {
    return out << '"' << c.chord << '"';
}

class ChordSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(ChordSpelling, GivesTheRuleNotesOnTheRoot) {
    EXPECT_EQ(chord_to_notes(GetParam().chord), GetParam().notes) << "chord: " << GetParam().chord;
}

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

TEST(ChordSpellingOfAnyText, StaysWithinThreeToFiveNotesInRange) {
    std::string long_text(4096, 'x');
    long_text += "dim7";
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
    EXPECT_EQ(chord_to_notes(long_text), (std::vector<int>{60, 63, 66, 69}));
}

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

TEST(QualityRule, NoChordTheGeneratorWritesReadsAsHalfDiminished) {
    // Every other rule keeps its place, so a chord the new rule does not take sounds as before.
    auto check = [](std::span<const std::string_view> chords) {
        for (std::string_view chord : chords) {
            EXPECT_NE(theory::quality_rule(chord).marker, "m7b5") << chord;
        }
    };
    for (const auto& diatonic : theory::DIATONIC_CHORDS) {
        check(diatonic.chords);
    }
    for (const auto& extended : theory::EXTENDED_CHORDS) {
        check(extended.chords);
    }
}

std::string joined(const theory::ChordList& chords) {
    std::string text;
    for (const std::string& chord : chords) {
        text += (text.empty() ? "" : " ") + chord;
    }
    return text;
}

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
    std::mt19937 random(1);
    for (const auto& [key_style, progression] : expected) {
        const auto& [key, style] = key_style;
        EXPECT_EQ(joined(generate_progression(key, style, theory::MODE_FIXED, random)), progression)
            << key << " " << style;
    }
}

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
    const auto& c_major = theory::DIATONIC_CHORDS[0].chords;
    EXPECT_EQ(theory::roman_to_chord("I", c_major), "C");
    EXPECT_EQ(theory::roman_to_chord("iii", c_major), "Em");
    EXPECT_EQ(theory::roman_to_chord("vii°", c_major), "Bdim");
    EXPECT_EQ(theory::roman_to_chord("vii", c_major), "");  // the degree sign is part of it
    EXPECT_EQ(theory::roman_to_chord("VIII", c_major), "");
}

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

TEST(RandomModes, DrawTheLengthFirstThenEachChord) {
    std::mt19937 random(7);
    std::mt19937 replay(7);
    const auto chords = generate_progression("C", "", theory::MODE_RANDOM, random);

    std::uniform_int_distribution<int> count(4, 8);
    std::uniform_int_distribution<std::size_t> pick(0, 6);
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
        EXPECT_EQ(numerals_of({diatonic.chords.begin(), diatonic.chords.end()}, key),
                  expected.at(key).first);
        EXPECT_EQ(numerals_of({extended->chords.begin(), extended->chords.end()}, key),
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
    // every rule once, on the tonic
    for (const theory::QualityRule& rule : theory::QUALITY_RULES) {
        const std::string chord = "D" + std::string(rule.marker);
        const std::string degree = rule.minor_third ? "i" : "I";
        EXPECT_EQ(theory::roman_numeral(chord, "D"), degree + std::string(rule.numeral_suffix));
    }
}

// ---- keys --------------------------------------------------------------------------------------

TEST(Keys, ParseARootOfTheTableAndAnOptionalMinorMark) {
    const std::vector<std::tuple<std::string, std::string, theory::Mode, int>> keys{
        {"C", "C", theory::Mode::major, 0},   {"Bbm", "Bb", theory::Mode::minor, 10},
        {"F#", "F#", theory::Mode::major, 6}, {"Ebm", "Eb", theory::Mode::minor, 3},
        {"Am", "A", theory::Mode::minor, 9},  {"Db", "Db", theory::Mode::major, 1},
    };
    for (const auto& [text, tonic, mode, pitch_class] : keys) {
        const std::optional<theory::Key> key = theory::parse_key(text);
        ASSERT_TRUE(key) << text;
        EXPECT_EQ(key->tonic(), tonic);
        EXPECT_EQ(key->mode(), mode) << text;
        EXPECT_EQ(key->tonic_pitch_class(), pitch_class) << text;
        EXPECT_EQ(key->name(), text);
    }
    for (const char* text :
         {"Amin", "Cm7", "", "X", "Cb", "m", "c", "Cmm", " C", "C ", "E#m", "Bbb", "A#M", "Cmaj"}) {
        EXPECT_FALSE(theory::parse_key(text)) << text;
    }
}

TEST(Keys, NameEachTonicByTheSpellingOfFewerAccidentals) {
    const std::vector<std::tuple<const char*, int>> signatures{
        {"C", 0},   {"G", 1},   {"F", -1},   {"F#", 6},  {"Gb", -6}, {"Db", -5},
        {"B", 5},   {"Am", 0},  {"Ebm", -6}, {"D#m", 6}, {"C#m", 4}, {"Bbm", -5},
        {"Cm", -3}, {"A#", 10}, {"Gbm", -9}, {"C#", 7},
    };
    for (const auto& [text, count] : signatures) {
        EXPECT_EQ(theory::signature(*theory::parse_key(text)), count) << text;
    }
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
                if (name.empty()) {
                    continue;
                }
                const std::optional<theory::Key> key = theory::parse_key(name);
                ASSERT_TRUE(key) << name;
                EXPECT_EQ(key->tonic_pitch_class(), pc);
                EXPECT_EQ(key->mode(), mode);
                EXPECT_LE(std::abs(theory::signature(*key)), 6) << name;
            }
        }
    }
}

std::vector<theory::Key> every_key() {
    std::vector<theory::Key> keys;
    for (const theory::RootNote& root : theory::NOTE_MAP) {
        keys.push_back(*theory::parse_key(root.root));
        keys.push_back(*theory::parse_key(std::string(root.root) + "m"));
    }
    return keys;
}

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
        const auto roots = theory::scale_roots(key);
        const auto classes = theory::scale_pitch_classes(key);
        const auto spelled = theory::scale_letters(key);
        for (std::size_t i = 0; i < 7; ++i) {
            const std::optional<int> note = theory::find_root_note(roots[i]);
            ASSERT_TRUE(note) << key.name() << " " << roots[i];
            EXPECT_EQ(*note % 12, classes[i]) << key.name();
            EXPECT_EQ(spelled[i].letter, static_cast<int>((letters.find(key.tonic()[0]) + i) % 7));
            if (theory::note_map_root(spelled[i])) {
                EXPECT_EQ(roots[i].front(), letters[static_cast<std::size_t>(spelled[i].letter)])
                    << key.name();
            }
        }
    }
}

// ---- naming what sounds ----------------------------------------------------------------------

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
        {{70, 74, 77}, "A#"},  // sharps, as the keyboard's labels write them
        // inversions, with the lowest note after a slash
        {{64, 67, 72}, "C/E"},
        {{59, 62, 65, 67}, "G7/B"},
        {{64, 67, 69, 72}, "Am7/E"},  // the same notes as C6/E: the commoner chord names it
        {{57, 60, 64, 67}, "Am7"},    // and in root position each is itself
        // doubled notes and notes spread over octaves change nothing
        {{48, 60, 64, 67, 72, 76}, "C"},
        {{40, 60, 67, 72, 79}, "C/E"},
        {{36, 55, 64, 70, 86}, "C9"},
        {{67, 60, 64}, "C"},  // in any order
        // two notes: their interval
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
        {{60, 72}, "完全8度"},
        {{60, 76}, "長10度"},
        {{48, 72}, "完全15度"},
        {{60, 60, 64}, "長3度"},  // the same note twice is one note
        // one note: its name and octave
        {{60}, "C4"},
        {{61}, "C#4"},
        {{0}, "C-1"},
        {{127}, "G9"},
        // anything else: the notes, lowest first
        {{62, 60, 61}, "C4 C#4 D4"},
        {{60, 67, 72}, "C4 G4 C5"},  // two pitch classes: no chord
        {{60, 72, 84}, "C4 C5 C6"},
        {{}, ""},
        {{-1, 128, 60}, "C4"},  // outside MIDI's notes: left out
    };
    for (const auto& [notes, name] : cases) {
        EXPECT_EQ(theory::name_notes(notes), name) << ::testing::PrintToString(notes);
    }
}

TEST(NameNotes, NamingWhatTheSpellingGivesReturnsItsRootAndQualityForEveryRuleAndRoot) {
    constexpr std::array<std::string_view, 12> roots{"C",  "C#", "D",  "D#", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "A#", "B"};
    for (const theory::QualityRule& rule : theory::QUALITY_RULES) {
        for (std::size_t root = 0; root < roots.size(); ++root) {
            const std::string symbol = std::string(roots[root]) + std::string(rule.marker);
            const std::vector<int> notes = theory::chord_to_notes(symbol);
            const std::optional<theory::IdentifiedChord> chord = theory::identify_chord(notes);
            ASSERT_TRUE(chord) << symbol;
            EXPECT_EQ(chord->root, static_cast<int>(root)) << symbol;
            EXPECT_EQ(chord->bass, static_cast<int>(root)) << symbol;
            EXPECT_EQ(chord->quality, rule.marker) << symbol;
            EXPECT_EQ(theory::name_notes(notes), symbol);
            // an octave up, with the root doubled below, it is the same chord
            std::vector<int> spread{notes.front() - 12};
            for (int note : notes) {
                spread.push_back(note + 12);
            }
            EXPECT_EQ(theory::name_notes(spread), symbol);
        }
    }
}

TEST(Tables, KeepTheOrderTheFormLists) {
    EXPECT_EQ(theory::DIATONIC_CHORDS[2].key, "Am");
    EXPECT_EQ(theory::PROGRESSIONS[0].style, "ポップ");
    EXPECT_EQ(theory::PROGRESSIONS[2].style, "ブルース");
    EXPECT_EQ(theory::ROMAN_MAP.back().numeral, "vii\xC2\xB0");  // ends in U+00B0
}

}  // namespace
