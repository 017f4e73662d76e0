#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "theory/sheet_chord.h"

namespace theory {

// A chord symbol as a person types it: a root of the table, a quality of the naming vocabulary
// written as the piano tab writes it ("", "m7", "m7b5", "6/9"), and an optional "/" with a bass
// of the table: "C", "Dm9", "C/E", "G7/B", "Am/G". Read by the vocabulary (Dm9 a minor ninth).
// Spaces around it are ignored; nothing for anything else, whatever its bytes.
[[nodiscard]] std::optional<SheetChord> read_chord(std::string_view text);

// Text that no more chords than a line holds can take, however it is separated: longer is
// refused before it is read.
inline constexpr std::size_t MOST_CHORD_TEXT_BYTES = 64 * 1024;

// Symbols separated by spaces, commas, bars ("|"), arrows ("→", "->") or line breaks, as pasted.
struct ChordText {
    SheetChords chords;                  // every symbol, in order, when all are known
    std::optional<std::string> unknown;  // the first symbol that is not a chord
    bool too_long = false;  // more than `most` chords, or more text than any could hold
};
[[nodiscard]] ChordText read_chord_text(std::string_view text, std::size_t most);

}  // namespace theory
