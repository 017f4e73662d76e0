#pragma once

#include <optional>
#include <string_view>

namespace theory {

// The tempos a progression may have. A saved MIDI file holds a beat of at most 0xFFFFFF
// microseconds (Set Tempo's three bytes), which 4 BPM fits and 3 does not; above 60000 a beat
// would last no millisecond at all.
inline constexpr int MIN_BPM = 4;
inline constexpr int MAX_BPM = 60000;

// A tempo as typed, in UTF-8, its spaces already trimmed: a whole number from MIN_BPM to MAX_BPM
// in ASCII or full-width digits (as a Japanese input method types them), mixed as they come.
// Nothing for anything else, however long.
[[nodiscard]] std::optional<int> read_tempo(std::string_view digits);

}  // namespace theory
