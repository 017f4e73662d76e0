#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theory/chord.h"

namespace theory {

// A line of chords being written, and the key it is written in.
struct LeadSheet {
    std::string key;
    ChordList chords;
    bool operator==(const LeadSheet&) const = default;
};

inline constexpr std::size_t MAX_CHORDS = 32;

// The sheet with chord `at` replaced by `chord` (the same chord again included), or `chord`
// appended when `at` is the number of chords. Nothing for `at` beyond that, or when the result
// would hold more than MAX_CHORDS.
[[nodiscard]] std::optional<LeadSheet> write_chord(LeadSheet sheet, std::size_t at,
                                                   std::string_view chord);
// The sheet without chord `at`; unchanged for an index past its last chord.
[[nodiscard]] LeadSheet remove_chord(LeadSheet sheet, std::size_t at);

enum class PaletteChords { triads, sevenths };

struct PaletteChord {
    std::string chord;
    std::string numeral;  // roman_numeral's reading of the chord in the palette's key
    bool operator==(const PaletteChord&) const = default;
};

// The key's seven diatonic chords in scale order, roots from its scale (scale_roots): in C,
// C Dm Em F G Am Bdim or Cmaj7 Dm7 Em7 Fmaj7 G7 Am7 Bm7b5; in Am, Am Bdim C Dm Em F G or
// Am7 Bm7b5 Cmaj7 Dm7 Em7 Fmaj7 G7. Empty for a text that is not a key.
[[nodiscard]] std::vector<PaletteChord> palette(std::string_view key, PaletteChords kind);

// The sheet moved by any number of semitones (taken mod 12), each chord's quality text kept as
// written. A root sounding a note of the old key's scale keeps its degree, spelled from the new
// key's scale, so every numeral stays; another root keeps its letter's degree and alteration
// where the table has that spelling, else its pitch is written with sharps in a key of sharps
// and with flats otherwise. A root the table does not know counts as C, as it sounds. The new
// key is named as in MAJOR_KEY_NAMES and MINOR_KEY_NAMES; of F# and Gb, or Ebm and D#m, the one
// in which fewer chords need a root written enharmonically (F for E#, B for Cb), F# or Ebm on a
// tie. A sheet whose key is not a key comes back unchanged.
[[nodiscard]] LeadSheet transpose(const LeadSheet& sheet, int semitones);

}  // namespace theory
