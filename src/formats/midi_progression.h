#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "formats/midi_read.h"
#include "theory/sheet_chord.h"

namespace formats {

// How far apart notes may start and still be struck together.
inline constexpr std::int64_t TOGETHER_US = 30'000;

// A Standard MIDI File read as a chord progression.
struct MidiProgression {
    theory::SheetChords chords;  // none when no notes name a chord
    std::optional<int> bpm;      // the file's first tempo, when it has one
    std::size_t unnamed = 0;     // groups of notes that no chord name fits
};

// The file's notes (read_midi_file) grouped into chords on its beat grid (formats::group_chords),
// notes within TOGETHER_US of each other struck together at its first tempo, or at 120 BPM when
// it has none. The tempo as a whole number of beats a minute within MIN_BPM..MAX_BPM, rounded to
// the nearest, the 30 ms counted at that tempo. Refuses what read_midi_file refuses.
[[nodiscard]] std::variant<MidiProgression, MidiReadError> read_midi_progression(
    std::span<const std::uint8_t> bytes);

}  // namespace formats
