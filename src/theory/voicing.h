#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theory/sheet_chord.h"

namespace theory {

enum class Voicing { as_spelled, smooth };

// Smooth voicings keep every note within C3..C6.
inline constexpr int LOWEST_VOICED_NOTE = 48;
inline constexpr int HIGHEST_VOICED_NOTE = 84;

// How far the voices move between two chords: over the monotone pairings of their notes (each
// sorted ascending) in which every note of each chord is paired with at least one note of the
// other, the least sum of the pairs' distances in semitones. 0 when either chord has no notes.
[[nodiscard]] std::int64_t voice_movement(std::span<const int> from, std::span<const int> to);

// The chord's notes placed to move least from `from`: each distinct pitch class of its notes
// once within 48..84, a slash chord's bass the lowest, the lower voicing on a tie (compared from
// the lowest note up). With nothing to lead from, the chord as written (chord_notes), an octave
// lower if a note lies above 84; a chord that still leaves 48..84 (a wide one far above its bass)
// in the placement in range that moves least from its spelling, the bass lowest. Ascending.
[[nodiscard]] std::vector<int> lead(std::span<const int> from, const SheetChord& chord);

// The notes that sound for each chord. As spelled: chord_notes, `led_from` unused. Smooth: each
// chord led from the one before, the first from `led_from` when it holds notes (the last chord of
// a loop's previous pass) and otherwise as spelled.
[[nodiscard]] std::vector<std::vector<int>> voice(std::span<const SheetChord> chords,
                                                  Voicing voicing,
                                                  std::span<const int> led_from = {});

}  // namespace theory
