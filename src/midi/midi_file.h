#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/playback.h"
#include "theory/chord.h"
#include "theory/voicing.h"

namespace midi {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int TICKS_PER_BEAT = 480;
inline constexpr int FILE_VELOCITY = 64;
inline constexpr std::uint32_t MAX_TEMPO_US = 0xFFFFFF;  // three bytes of Set Tempo
static_assert(60'000'000 / MIN_BPM <= MAX_TEMPO_US, "the slowest tempo accepted fits in a file");

void append_be16(Bytes& out, std::uint16_t value);
void append_be32(Bytes& out, std::uint32_t value);
// A variable-length quantity: seven bits a byte, most significant first; up to 0x0FFFFFFF.
void append_vlq(Bytes& out, std::uint32_t value);

// Microseconds per quarter note for the tempo, kept within what Set Tempo can hold.
[[nodiscard]] std::uint32_t tempo_us(int bpm);

// A one-track Standard MIDI File (format 0, 480 ticks per quarter note), one chord per beat, each
// the notes given. The tempo is recorded as Set Tempo when bpm is 1 or more; otherwise the file
// plays at 120.
[[nodiscard]] Bytes build_voiced_midi_file(std::span<const std::vector<int>> voiced, int program,
                                           int bpm);
// The same for chords as written, voiced as playback voices them.
[[nodiscard]] Bytes build_midi_file(std::span<const theory::SheetChord> chords, int program,
                                    int bpm, theory::Voicing voicing = theory::Voicing::as_spelled);
// The same for symbols read as the generator writes them.
[[nodiscard]] Bytes build_midi_file(const theory::ChordList& chords, int program, int bpm,
                                    theory::Voicing voicing = theory::Voicing::as_spelled);

}  // namespace midi
