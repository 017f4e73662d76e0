#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "theory/sheet_chord.h"
#include "theory/voicing.h"

namespace theory {

// How beats group into bars. The beat the tempo counts is the meter's own: in 6/8 the eighth.
enum class Meter { four_four, three_four, two_four, six_eight };

struct MeterName {
    Meter meter;
    std::string_view name;  // as the form lists it
    int beats_per_bar;
};

inline constexpr std::array<MeterName, 4> METERS{{
    {Meter::four_four, "4/4", 4},
    {Meter::three_four, "3/4", 3},
    {Meter::two_four, "2/4", 2},
    {Meter::six_eight, "6/8", 6},
}};

[[nodiscard]] int beats_per_bar(Meter meter);

// How a chord is played over its length.
enum class Pattern {
    block,           // struck once and held: how every chord has always sounded
    arpeggio,        // its notes one after another from the lowest, an eighth each, held, repeating
    bass_and_chord,  // the lowest note on the chord's first beat, the rest on each later beat
    strum,           // struck on every beat, the notes 10 ms apart from the lowest up
};

// The lengths a chord may have, in half beats: ½, 1, 2, 3 and 4 beats.
inline constexpr std::array<int, 5> HALF_BEAT_LENGTHS{1, 2, 4, 6, 8};

// How many half beats the chord lasts: one at least, whatever it holds.
[[nodiscard]] inline int half_beats_of(const SheetChord& chord) {
    return chord.half_beats > 0 ? chord.half_beats : 1;
}

// The next length of HALF_BEAT_LENGTHS after `half_beats` (`longer`) or before it: a length
// between two steps to the step it lies beyond, the longest and shortest kept as they are.
[[nodiscard]] int next_length(int half_beats, bool longer);

// Half beat `g` of a performance with a beat of `beat` units (milliseconds or ticks), from its
// start: the one grid every pass and every chord falls on.
[[nodiscard]] constexpr std::int64_t grid_time(std::int64_t g, std::int64_t beat) {
    return g * beat / 2;
}

// MIDI channels, counted from 0: the chords on the first, the clicks on General MIDI's drums.
inline constexpr int CHORD_CHANNEL = 0;
inline constexpr int CLICK_CHANNEL = 9;
inline constexpr int ACCENTED_CLICK = 76;
inline constexpr int CLICK = 77;
inline constexpr int ACCENTED_CLICK_VELOCITY = 100;
inline constexpr int CLICK_VELOCITY = 70;
inline constexpr int TIMELINE_CHORD_VELOCITY = 100;
inline constexpr int STRUM_SPREAD_MS = 10;

struct NoteEvent {
    std::int64_t at_ms;  // from the start of the pass (of the count-in, when there is one)
    bool on;
    int channel;
    int note;
    int velocity;
    bool operator==(const NoteEvent&) const = default;
};

// Where a chord lies in a pass.
struct ChordSpan {
    std::int64_t start_ms;
    std::int64_t end_ms;
    std::vector<int> notes;  // as voiced: what the keyboard lights for its whole length
    bool operator==(const ChordSpan&) const = default;
};

struct Timeline {
    std::vector<NoteEvent> events;  // by time; at one time, offs before ons, each in order
    std::vector<ChordSpan> chords;
    std::int64_t count_in_ms = 0;  // the bar of clicks before the first chord
    std::int64_t end_ms = 0;       // where the pass ends: the last chord's end
    std::int64_t half_beats = 0;   // how long the pass lasts on the grid, a count-in included
    bool operator==(const Timeline&) const = default;
};

struct Performance {
    Voicing voicing = Voicing::as_spelled;
    Pattern pattern = Pattern::block;
    Meter meter = Meter::four_four;
    int bpm = 0;
    bool count_in = false;   // a bar of clicks first
    bool metronome = false;  // a click on every beat, the first of each bar accented
    // Where the pass begins on the grid of the whole performance, in half beats from its start
    // (a bar line; the count-in's first click when there is one): a loop's later passes, and a
    // progression played on from a chord, go on counting bars and beats from there.
    std::int64_t first_half_beat = 0;
};

// The chords as timed note events: each chord for its length (in half beats) from where the one
// before ends; a beat lasts 60000 / bpm whole milliseconds, and every time is computed, never
// accumulated: half beat g of the performance lies at g * beat / 2 (the fraction dropped) from its
// start, and the pass's times count from its first half beat's, so that the passes of a loop fall
// on one grid; a subdivision shorter than a millisecond falls on the millisecond of its beat. Every
// note on is paired with a note off of the same note and channel at or after it. The chords sound
// on CHORD_CHANNEL at velocity 100; clicks on CLICK_CHANNEL, 1/32 of a beat long. A tempo of zero
// or below gives no events. `led_from` is what smooth voicing leads the first chord from.
[[nodiscard]] Timeline timeline(std::span<const SheetChord> chords, const Performance& how,
                                std::span<const int> led_from = {});

// The same pass on a file's grid of `ticks_per_beat` ticks a beat, every "_ms" a tick: a half beat
// g at g * ticks_per_beat / 2, a strum's 10 ms in ticks at the tempo. With no tempo (bpm zero or
// below) it still has its events, a strum's notes together.
[[nodiscard]] Timeline timeline_in_ticks(std::span<const SheetChord> chords, const Performance& how,
                                         std::int64_t ticks_per_beat);

}  // namespace theory
