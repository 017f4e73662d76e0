// Keys: parsing, naming each tonic by the spelling of fewer accidentals, and spelling scales by
// consecutive letters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord.h"
#include "theory/key.h"

namespace {

using support::every_key;
using support::joined;

// Follows text through parse_key into a Key, and that Key into its signature, its names and its
// scale. Literal tables pin down chosen spellings first; loops over the twelve pitch classes and
// over every_key then check rules that a table would cover only in part. The tests share no state
// and need no order. Where parsing isn't what is being tested, parse_key's result is dereferenced
// unchecked, so each key text in those tables must be one it accepts.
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
    // One lowercase m is the whole minor mark, and nothing may surround the key, not even a space.
    // Cb, E#m and Bbb fail on their roots, which matters below, where scales have to avoid such
    // spellings.
    for (const char* text :
         {"Amin", "Cm7", "", "X", "Cb", "m", "c", "Cmm", " C", "C ", "E#m", "Bbb", "A#M", "Cmaj"}) {
        EXPECT_FALSE(theory::parse_key(text)) << text;
    }
}

TEST(Keys, NameEachTonicByTheSpellingOfFewerAccidentals) {
    // Sharps count up and flats down, by the spelling and not the sound: F# is 6 and Gb is -6.
    // Spellings past the usual signatures still count, so A# is A's three sharps and seven more,
    // 10.
    const std::vector<std::tuple<const char*, int>> signatures{
        {"C", 0},   {"G", 1},   {"F", -1},   {"F#", 6},  {"Gb", -6}, {"Db", -5},
        {"B", 5},   {"Am", 0},  {"Ebm", -6}, {"D#m", 6}, {"C#m", 4}, {"Bbm", -5},
        {"Cm", -3}, {"A#", 10}, {"Gbm", -9}, {"C#", 7},
    };
    for (const auto& [text, count] : signatures) {
        EXPECT_EQ(theory::signature(*theory::parse_key(text)), count) << text;
    }
    // Any int is taken as a pitch class modulo 12, negatives included: -6 is 6, 15 is 3 and -11 is
    // 1.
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
                // A tonic may have no second name; the empty one would fail the parse below.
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

TEST(Keys, SpellScalesByConsecutiveLettersWithinTheTable) {
    // Tones whose proper spelling isn't a root of the table take the name that is: the seventh of
    // F# is F for E#, the fourth of Gb is B for Cb.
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
            // Letters count from C as 0 and wrap after B: in G, the fourth degree is (4 + 3) % 7 =
            // 0, a C.
            EXPECT_EQ(spelled[i].letter, static_cast<int>((letters.find(key.tonic()[0]) + i) % 7));
            // Only a spelling the table has must keep its letter; E# in F# is written F and is
            // passed over here.
            if (theory::note_map_root(spelled[i])) {
                EXPECT_EQ(roots[i].front(), letters[static_cast<std::size_t>(spelled[i].letter)])
                    << key.name();
            }
        }
    }
}

}  // namespace
