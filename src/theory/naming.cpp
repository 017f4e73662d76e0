#include "theory/naming.h"

#include <array>
#include <string_view>

namespace theory {
namespace {

constexpr std::array<std::string_view, 12> PITCH_NAMES{"C",  "C#", "D",  "D#", "E",  "F",
                                                       "F#", "G",  "G#", "A",  "A#", "B"};

}  // namespace

std::string note_name(int note) {
    // MIDI's octave numbers put middle C (60) in octave 4, so note 0 is C-1.
    const int octave = note / 12 - 1;
    return std::string(PITCH_NAMES[static_cast<std::size_t>(note % 12)]) + std::to_string(octave);
}

}  // namespace theory
