#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "theory/sheet_chord.h"

namespace theory {

// A line of chords being written, and the key it is written in.
struct LeadSheet {
    std::string key;
    SheetChords chords;
    bool operator==(const LeadSheet&) const = default;
};

inline constexpr std::size_t MAX_CHORDS = 32;

// The sheet with chord `at` replaced by `chord` (the same chord again included), which lasts as
// long as the chord it replaces, or `chord` appended when `at` is the number of chords. Nothing
// for `at` beyond that, or when the result would hold more than MAX_CHORDS.
[[nodiscard]] std::optional<LeadSheet> write_chord(LeadSheet sheet, std::size_t at,
                                                   SheetChord chord);
// The sheet with `chords` inserted before chord `at` (after the last when `at` is the number of
// chords). Nothing for `at` beyond that, or when the result would hold more than MAX_CHORDS.
[[nodiscard]] std::optional<LeadSheet> insert_chords(LeadSheet sheet, std::size_t at,
                                                     const SheetChords& chords);
// The sheet without chord `at`; unchanged for an index past its last chord.
[[nodiscard]] LeadSheet remove_chord(LeadSheet sheet, std::size_t at);
// The sheet with chord `at` lasting `half_beats`; unchanged for an index past its last chord.
[[nodiscard]] LeadSheet with_length(LeadSheet sheet, std::size_t at, int half_beats);

// The sheet moved by any number of semitones (taken mod 12), each chord's quality, reading and
// function kept. Every root and bass keeps its letter's distance from the tonic's letter and its
// alteration against the scale's note of that letter, so every numeral stays and twelve steps
// bring back the same text, however it was spelled; a spelling the root table lacks (E#, B#, Cb,
// Fb, a double accidental) is written as its enharmonic within the table. The new key is named as
// in MAJOR_KEY_NAMES and MINOR_KEY_NAMES; of F# and Gb, or Ebm and D#m, the one in which fewer
// roots and basses need an enharmonic, F# or Ebm on a tie. A sheet whose key is not a key comes
// back unchanged.
[[nodiscard]] LeadSheet transpose(const LeadSheet& sheet, int semitones);

}  // namespace theory
