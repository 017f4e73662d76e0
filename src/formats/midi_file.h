#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "theory/chord.h"
#include "theory/sheet_chord.h"
#include "theory/tempo.h"
#include "theory/timeline.h"
#include "theory/voicing.h"

namespace formats {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int TICKS_PER_BEAT = 480;
inline constexpr int FILE_VELOCITY = 64;
inline constexpr std::uint32_t MAX_TEMPO_US = 0xFFFFFF;  // three bytes of Set Tempo
static_assert(60'000'000 / theory::MIN_BPM <= MAX_TEMPO_US,
              "the slowest tempo accepted fits in a file");

void append_be16(Bytes& out, std::uint16_t value);
void append_be32(Bytes& out, std::uint32_t value);
// A variable-length quantity: seven bits a byte, most significant first; up to 0x0FFFFFFF.
void append_vlq(Bytes& out, std::uint32_t value);

// Microseconds per quarter note for the tempo, kept within what Set Tempo can hold.
[[nodiscard]] std::uint32_t tempo_us(int bpm);

// A one-track Standard MIDI File (format 0, 480 ticks per quarter note) of the chords as written:
// each for its length, voiced and played in the pattern as playback plays them (the timeline, on
// the file's grid; no clicks), at velocity FILE_VELOCITY. The tempo is recorded as Set Tempo when
// bpm is 1 or more; otherwise the file plays at 120.
[[nodiscard]] Bytes build_midi_file(std::span<const theory::SheetChord> chords, int program,
                                    int bpm, theory::Voicing voicing = theory::Voicing::as_spelled,
                                    theory::Pattern pattern = theory::Pattern::block);
// The same for symbols read as the generator writes them, each a beat long.
[[nodiscard]] Bytes build_midi_file(const theory::ChordList& chords, int program, int bpm,
                                    theory::Voicing voicing = theory::Voicing::as_spelled);

}  // namespace formats
