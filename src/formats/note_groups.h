#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "theory/sheet_chord.h"

namespace formats {

// A note as a file plays it: from its note on to its note off, in the file's ticks.
struct PlayedNote {
    std::int64_t start;
    std::int64_t end;
    int note;
    bool operator==(const PlayedNote&) const = default;
};

struct GroupedChords {
    theory::SheetChords chords;
    std::size_t unnamed = 0;  // groups of notes that no chord name fits
};

// The notes as a chord progression, on the grid of `ticks_per_beat` ticks a beat.
//
// Notes struck together make a group: each starting within `together_ticks` of the one before it
// (30 ms in the program, so that a strum's notes 10 ms apart stay one group). Chords are named as
// the piano tab names them: identify_chord, its name read back by read_chord with the vocabulary's
// reading (a bass the root table cannot write, the Cb of Db7/Cb, kept as spelled). A group whose
// notes name a chord is a chord struck whole, and a chord struck again, even the same one, is a
// new chord. A chord may also be broken into groups that name nothing alone, its lowest note
// struck first and no later note below it; it then takes only a name with all its tones:
//  - a bass (one pitch class) and then the rest of the chord over it, struck once or again and
//    again, the same notes each time: bass_and_chord, or a bass held across the beat while the
//    rest is struck on the next;
//  - single notes rising from the lowest, each a pitch class not yet heard, and round again from
//    it in the same order: an arpeggio, or a chord rolled by hand.
// Groups that name nothing and strike again some of the notes of a chord struck whole, above its
// bass, are parts of it (a hand going on over a chord it struck), but only where nothing reads
// them as chords: of the ways to read the groups, the one leaving the fewest groups unnamed or
// taken as such parts, then making the fewest chords, then leaving the fewest unnamed, then whose
// last chords start latest. A group no chord takes is counted in `unnamed`; its time goes to the
// chord before it, and before the first chord to none (the first starts where it is struck).
// A note struck before a chord, below it and still sounding a beat after the chord is struck (a
// pedal held across the beat) is its bass when the two make a chord: F over a held C is F/C.
// Notes held above a chord (a melody tied over) leave its name alone.
//
// A chord lasts from its start to the next chord's, the last to where its notes end, each rounded
// to the nearest half beat of the grid (so that rounding does not build up along the line): one
// half beat at the least and four beats at the most. Four is the longest length the chord line
// offers (next_length steps no further), and it bounds what playback does per half beat however
// long a file holds a note; a chord held longer is one chord, not several struck again.
//
// The program's own files read back: block as written; bass_and_chord as written, but for a chord
// of half a beat (struck whole) that strikes just the notes the chord before struck over its bass,
// which goes on with that chord; an arpeggio as written where each chord lasts long enough to
// sound all its notes (a triad one and a half beats, a seventh two), but the same chord again
// where the one before has just gone round reads as one longer chord, and shorter chords as part
// of their neighbours or unnamed; a strum, struck again on every beat, as the chord once a beat
// (the last its remainder). Voiced smoothly, a chord with another tone lowest reads as that
// inversion (F/C).
//
// Time and memory grow as the number of notes (and its logarithm, for sorting them), whatever
// they are.
[[nodiscard]] GroupedChords group_chords(std::span<const PlayedNote> notes,
                                         std::int64_t ticks_per_beat, std::int64_t together_ticks);

}  // namespace formats
