#pragma once

#include <array>
#include <random>
#include <span>
#include <string_view>

#include "theory/chord.h"

namespace theory {

// The form lists keys, styles and modes in the order of these tables.
struct DiatonicChords {
    std::string_view key;
    std::array<std::string_view, 7> chords;  // degree I first
};

inline constexpr std::array<DiatonicChords, 4> DIATONIC_CHORDS{{
    {"C", {"C", "Dm", "Em", "F", "G", "Am", "Bdim"}},
    {"G", {"G", "Am", "Bm", "C", "D", "Em", "F#dim"}},
    {"Am", {"Am", "Bdim", "C", "Dm", "Em", "F", "G"}},  // natural minor from A
    {"F", {"F", "Gm", "Am", "Bb", "C", "Dm", "Edim"}},
}};

struct ExtendedChords {
    std::string_view key;
    std::array<std::string_view, 11> chords;
};

inline constexpr std::array<ExtendedChords, 4> EXTENDED_CHORDS{{
    {"C", {"Cmaj7", "Dm7", "Em7", "Fmaj7", "G7", "Am7", "Bdim7", "Csus4", "C9", "Dm9", "G13"}},
    {"G", {"Gmaj7", "Am7", "Bm7", "Cmaj7", "D7", "Em7", "F#dim7", "Gsus4", "G9", "Am9", "D13"}},
    {"Am", {"Am7", "Bdim7", "Cmaj7", "Dm7", "Em7", "Fmaj7", "G7", "Asus4", "Am9", "Dm9", "E7"}},
    {"F", {"Fmaj7", "Gm7", "Am7", "Bbmaj7", "C7", "Dm7", "Edim7", "Fsus4", "F9", "Gm9", "C13"}},
}};

namespace patterns {
inline constexpr std::array<std::string_view, 4> pop{"I", "V", "vi", "IV"};
inline constexpr std::array<std::string_view, 4> jazz{"ii", "V", "I", "vi"};
inline constexpr std::array<std::string_view, 12> blues{"I", "I", "I", "I",  "IV", "IV",
                                                        "I", "I", "V", "IV", "I",  "V"};
}  // namespace patterns

struct Progression {
    std::string_view style;
    std::span<const std::string_view> pattern;
};

inline constexpr std::array<Progression, 3> PROGRESSIONS{{
    {"ポップ", patterns::pop},
    {"ジャズ", patterns::jazz},
    {"ブルース", patterns::blues},
}};

struct RomanNumeral {
    std::string_view numeral;
    int degree;
};

inline constexpr std::array<RomanNumeral, 7> ROMAN_MAP{{
    {"I", 0},
    {"ii", 1},
    {"iii", 2},
    {"IV", 3},
    {"V", 4},
    {"vi", 5},
    {"vii\u00B0", 6},
}};

inline constexpr std::string_view MODE_FIXED = "スタイル固定";
inline constexpr std::string_view MODE_RANDOM = "ランダム";
inline constexpr std::string_view MODE_EXTENDED = "拡張コード";
inline constexpr std::array<std::string_view, 3> MODES{MODE_FIXED, MODE_RANDOM, MODE_EXTENDED};

inline constexpr int MIN_RANDOM_CHORDS = 4;
inline constexpr int MAX_RANDOM_CHORDS = 8;

// The chord at the numeral's degree, or the empty text for a numeral ROMAN_MAP does not know.
[[nodiscard]] std::string_view roman_to_chord(std::string_view numeral,
                                              std::span<const std::string_view, 7> chords);

// A progression for the key, style and mode; empty for an unknown key, or for an unknown style in
// the fixed mode. The random modes draw the length, then each chord, from `random`.
[[nodiscard]] ChordList generate_progression(std::string_view key, std::string_view style,
                                             std::string_view mode, std::mt19937& random);

}  // namespace theory
