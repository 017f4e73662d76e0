#pragma once

#include <span>
#include <string_view>

#include "midi/clock.h"
#include "midi/output.h"
#include "theory/chord.h"

namespace midi {

inline constexpr int CHORD_VELOCITY = 100;

// 60000 / bpm with the fraction dropped; 0 for a tempo of zero or below, which plays nothing.
[[nodiscard]] constexpr int beat_ms(int bpm) {
    return bpm > 0 ? 60000 / bpm : 0;
}

// Sounds the notes together for duration_ms, blocking the calling thread.
void play_notes(Output& player, std::span<const int> notes, int velocity = CHORD_VELOCITY,
                int duration_ms = 500, Clock& clock = steady_clock());

// Plays one chord per beat with the instrument's program, blocking until the last has ended.
// Chord k starts at start + k * beat_ms, so slow sends never add up to drift. A tempo of zero or
// below sends the program change and no notes.
void play_chords(Output& player, const theory::ChordList& chords, int bpm,
                 std::string_view instrument, Clock& clock = steady_clock());

}  // namespace midi
