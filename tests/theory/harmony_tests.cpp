// What usually follows a chord, and the cadences of a progression, in major and minor keys with
// sharps and with flats.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "theory/chord_text.h"
#include "theory/harmony.h"
#include "theory/key.h"
#include "theory/palette.h"

namespace {

using theory::CadenceKind;
using theory::PaletteChords;
using theory::PaletteGroup;
using theory::SheetChord;

constexpr std::array<PaletteGroup, 3> ALL_GROUPS{PaletteGroup::diatonic, PaletteGroup::secondary,
                                                 PaletteGroup::borrowed};

// A chord of the key's palette by its numeral ("V/V", "♭VI", "V7/v"), as the palette offers it
// with the degree it leads to; otherwise the chord typed ("G7/B").
SheetChord harmony_chord(std::string_view key, std::string_view text) {
    for (PaletteGroup group : ALL_GROUPS) {
        for (PaletteChords kind : {PaletteChords::triads, PaletteChords::sevenths}) {
            for (const theory::PaletteChord& offered : theory::palette(key, group, kind)) {
                if (offered.numeral == text) {
                    return offered.chord;
                }
            }
        }
    }
    const std::optional<SheetChord> typed = theory::read_chord(text);
    EXPECT_TRUE(typed) << text << " is neither a numeral of " << key << " nor a chord";
    return typed.value_or(SheetChord{});
}

struct FollowCase {
    const char* key;
    const char* before;
    const char* after;
    bool follows;
};

void expect_follows(const std::vector<FollowCase>& cases) {
    for (const FollowCase& c : cases) {
        const theory::Key key = *theory::parse_key(c.key);
        EXPECT_EQ(theory::usually_follows(harmony_chord(c.key, c.before),
                                          harmony_chord(c.key, c.after), key),
                  c.follows)
            << c.key << ": " << c.before << " → " << c.after;
    }
}

TEST(HarmonyFollows, ChordsOfAMajorKeyByWhatTheyDo) {
    expect_follows({
        // the tonic goes anywhere, to the parallel minor's chords and the secondary dominants too
        {"C", "C", "Bb7", true},
        {"C", "I", "V/vi", true},
        {"C", "Cm", "Ab", true},
        // subdominants, borrowed ones and the Neapolitan to the dominant or home
        {"C", "Dm7", "G7", true},
        {"C", "ii", "I", true},
        {"C", "ii", "vi", false},
        {"C", "F/A", "G/B", true},
        {"C", "F", "Bdim", true},
        {"C", "F", "Em", false},
        {"C", "iv", "I", true},
        {"C", "♭VI", "V7", true},
        {"C", "♭VI", "IV", false},
        {"C", "Db", "G", true},
        // dominants home or to vi, not back to IV; home may be the minor tonic
        {"C", "G7", "Cmaj7", true},
        {"C", "G", "Am", true},
        {"C", "G", "Cm", true},
        {"C", "G", "F", false},
        {"C", "viiø7", "C", true},
        {"C", "Bdim", "Dm", false},
        {"C", "iii", "vi", true},
        {"C", "Em7", "F", true},
        {"C", "Em", "G", false},
        {"C", "Am", "Dm7", true},
        {"C", "vi", "IV", true},
        {"C", "Am", "C", false},
        {"C", "♭III", "♭VI", true},
        {"C", "Eb", "G", false},
        {"C", "♭VII", "I", true},
        {"C", "Bb", "F", false},
        // a secondary dominant to its own degree only, as the key has the chord there
        {"C", "V/V", "G", true},
        {"C", "V7/V", "V7", true},
        {"C", "V7/V", "C", false},
        {"C", "V/ii", "Dm7", true},
        {"C", "V/ii", "D", false},
        {"C", "E7", "Am", true},
        {"C", "E7", "F", false},
        {"C", "C7", "F", true},
        {"C", "C7", "G", false},
        // what no row names goes home
        {"C", "Gm", "C", true},
        {"C", "Gm", "F", false},
        // the same with flats; Cb and its enharmonic B alike
        {"Eb", "Fm7", "Bb7", true},
        {"Eb", "Bb7", "Cm", true},
        {"Eb", "Bb7", "Ab", false},
        {"Eb", "♭VI", "V", true},
        {"Eb", "B", "Bb", true},
        {"Eb", "V/V", "Bb", true},
        {"Eb", "Db", "Eb", true},
        {"Eb", "Db", "Ab", false},
        // and with sharps
        {"E", "F#m", "B7", true},
        {"E", "D#m7b5", "E", true},
        {"E", "D", "E", true},
        {"E", "D", "A", false},
        {"E", "V/vi", "C#m", true},
        {"E", "A", "C#m", false},
    });
}

TEST(HarmonyFollows, ChordsOfAMinorKeyByWhatTheyDo) {
    expect_follows({
        {"Am", "Am", "G#dim", true},
        {"Am", "i", "D7", true},
        // subdominants to V or v, the raised vii°, the subtonic VII, or home
        {"Am", "Bm7b5", "E7", true},
        {"Am", "iv", "G", true},
        {"Am", "F", "E", true},
        {"Am", "F", "Em", true},
        {"Am", "VI", "iv", false},
        {"Am", "ii°", "Am", true},
        {"Am", "IVmaj7", "E", true},
        {"Am", "Bb", "E", true},
        // V and v home or to VI; home may be the major tonic at a piece's end
        {"Am", "E7", "Am", true},
        {"Am", "E", "F", true},
        {"Am", "Em", "F", true},
        {"Am", "G#dim7", "Am", true},
        {"Am", "E7", "A", true},
        {"Am", "E7", "Dm", false},
        {"Am", "C", "F", true},
        {"Am", "C", "Dm", true},
        {"Am", "C", "E", false},
        {"Am", "G", "C", true},
        {"Am", "G7", "Am", true},
        {"Am", "G", "F", false},
        // V/v to the major V as well; the palette's G written as V/III goes to C alone
        {"Am", "V/v", "E", true},
        {"Am", "V/v", "Em", true},
        {"Am", "V7/III", "C", true},
        {"Am", "V7/III", "Am", false},
        {"Am", "V/iv", "Dm", true},
        {"Am", "V/iv", "E", false},
        {"Am", "C#m", "Am", true},
        {"Am", "C#m", "F#m", false},
        // with flats
        {"Cm", "Fm7", "G7", true},
        {"Cm", "G7", "Ab", true},
        {"Cm", "Bb", "Eb", true},
        {"Cm", "Bb", "Fm", false},
        // with sharps; the leading-tone chord as the palette spells it (E#) and as typed (F)
        {"F#m", "C#7", "F#m", true},
        {"F#m", "viiø7", "F#m", true},
        {"F#m", "Fdim", "F#m", true},
        {"F#m", "Fdim", "D", true},
        {"F#m", "E", "A", true},
        {"F#m", "E", "D", false},
    });
}

// Triads and sevenths on a degree, and every inversion of them, do the same.
TEST(HarmonyFollows, SeventhsAndInversionsDoWhatTheirTriadDoes) {
    for (const char* key_text : {"C", "Am", "Eb", "F#m"}) {
        const theory::Key key = *theory::parse_key(key_text);
        std::vector<theory::PaletteChord> everything;
        for (PaletteGroup group : ALL_GROUPS) {
            for (PaletteChords kind : {PaletteChords::triads, PaletteChords::sevenths}) {
                const auto offered = theory::palette(key_text, group, kind);
                everything.insert(everything.end(), offered.begin(), offered.end());
            }
        }
        // Not the parallel major's chords in a minor key: its I and IV read as V/iv and V/VII
        // as triads, as Imaj7 and IVmaj7 with their sevenths.
        std::vector<PaletteGroup> groups{PaletteGroup::diatonic, PaletteGroup::secondary};
        if (key.mode() == theory::Mode::major) {
            groups.push_back(PaletteGroup::borrowed);
        }
        for (PaletteGroup group : groups) {
            const auto triads = theory::palette(key_text, group, PaletteChords::triads);
            const auto sevenths = theory::palette(key_text, group, PaletteChords::sevenths);
            for (std::size_t i = 0; i < triads.size(); ++i) {
                const SheetChord& triad = triads[i].chord;
                const SheetChord& seventh = sevenths[i].chord;
                for (const theory::PaletteChord& next : everything) {
                    const bool expected = theory::usually_follows(triad, next.chord, key);
                    for (std::size_t k = 0; k < theory::inversion_count(seventh); ++k) {
                        EXPECT_EQ(theory::usually_follows(theory::inverted(seventh, k),
                                                          theory::inverted(next.chord, k), key),
                                  expected)
                            << key_text << ": " << triads[i].numeral << " → " << next.numeral
                            << " as " << sevenths[i].numeral << " in inversion " << k;
                    }
                }
            }
        }
    }
}

// "2 authentic, 3 half": each cadence under its first chord, in words a failure prints plainly.
std::string described(const std::vector<theory::Cadence>& found) {
    constexpr std::array<const char*, 4> kinds{"authentic", "plagal", "deceptive", "half"};
    std::string text;
    for (const theory::Cadence& cadence : found) {
        text += (text.empty() ? "" : ", ") + std::to_string(cadence.first) + " " +
                kinds[static_cast<std::size_t>(cadence.kind)];
    }
    return text;
}

// Chords as symbols or as numerals of the palette (see harmony_chord), separated by spaces.
TEST(HarmonyCadences, FoundUnderTheirFirstChord) {
    struct Case {
        const char* key;
        const char* chords;
        bool looping;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"C", "C F G C", false, "2 authentic"},
        {"C", "Dm7 G7 Cmaj7", false, "1 authentic"},
        {"C", "Bm7b5 C", false, "0 authentic"},
        {"C", "C F C", false, "1 plagal"},
        {"C", "Fm C", false, "0 plagal"},
        {"C", "C G Am", false, "1 deceptive"},
        {"C", "C Am F G", false, "2 half"},
        {"C", "C G G7", false, "0 half"},
        {"C", "C F G C F G", false, "2 authentic, 4 half"},
        // V/x leads to x, not home: no cadence, though a phrase may still stop on V
        {"C", "A7 Dm E7 Am", false, ""},
        {"C", "C D7 G", false, "1 half"},
        {"C", "G Em", false, ""},
        // inversions count, but a tonic with its fifth below is passed through
        {"C", "G7/B C", false, "0 authentic"},
        {"C", "F/A C/E", false, "0 plagal"},
        {"C", "F C/G G7 C", false, "2 authentic"},
        {"C", "G C/G", false, ""},
        {"C", "C G/D", false, ""},
        // looping: the last chord goes on into the first
        {"C", "C Am F G", true, "3 authentic"},
        {"C", "Am F G", true, "2 deceptive"},
        {"C", "C F", true, "1 plagal"},
        {"C", "F C G", true, "0 plagal, 1 half"},
        {"C", "D7 G", true, "0 half"},
        {"C", "G C", true, "0 authentic"},
        // nothing without two chords, nor where V is all there is
        {"C", "G G7", false, ""},
        {"C", "G G7", true, ""},
        {"C", "G7", false, ""},
        {"C", "G7", true, ""},
        {"C", "", true, ""},
        // minor keys: V, not v, and VI for the deceptive cadence
        {"Am", "Am Dm E7 Am", false, "2 authentic"},
        {"Am", "Am G#dim7 Am", false, "1 authentic"},
        {"Am", "Am E7 A", false, "1 authentic"},
        {"Am", "Am E F", false, "1 deceptive"},
        {"Am", "Am Dm Am", false, "1 plagal"},
        {"Am", "Am IVmaj7 Am", false, "1 plagal"},
        {"Am", "Am V/VII Am", false, ""},
        {"Am", "Am Em Am", false, ""},
        {"Am", "Am F G Am", false, ""},
        {"Am", "Am Dm E", false, "1 half"},
        {"Am", "Am Dm E", true, "2 authentic"},
        // with flats and with sharps
        {"Eb", "Eb Ab Bb7 Eb", false, "2 authentic"},
        {"Bbm", "Bbm Ebm F7 Gb", false, "2 deceptive"},
        {"E", "E A B7 C#m", true, "2 deceptive"},
        {"F#m", "F#m Bm C#7 F#m", false, "2 authentic"},
        {"F#m", "F#m Fdim7 F#m/A", false, "1 authentic"},
    };
    for (const Case& c : cases) {
        std::vector<SheetChord> chords;
        std::istringstream words{std::string(c.chords)};
        for (std::string word; words >> word;) {
            chords.push_back(harmony_chord(c.key, word));
        }
        EXPECT_EQ(described(theory::cadences(chords, *theory::parse_key(c.key), c.looping)),
                  c.expected)
            << c.key << ": " << c.chords << (c.looping ? " (looping)" : "");
    }
}

TEST(HarmonyCadences, NamedInJapanese) {
    EXPECT_EQ(theory::cadence_name(CadenceKind::authentic), "完全終止");
    EXPECT_EQ(theory::cadence_name(CadenceKind::plagal), "変格終止");
    EXPECT_EQ(theory::cadence_name(CadenceKind::deceptive), "偽終止");
    EXPECT_EQ(theory::cadence_name(CadenceKind::half), "半終止");
}

}  // namespace
