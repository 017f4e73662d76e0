#pragma once

#include <vector>

#include "theory/sheet_chord.h"

namespace theory {

// Notes as a score writes them, on a grid of DIVISIONS to a quarter note.
inline constexpr int DIVISIONS = 4;

// A value a single note can have: its length in divisions, its name and whether it is dotted.
struct NoteValue {
    int divisions;
    const char* type;  // "whole", "half", "quarter", "eighth", "16th"
    bool dotted;
    bool operator==(const NoteValue&) const = default;
};

// The notes for [from, to) of a bar, tied one to the next as a reader counts the bar. Each
// starts on a multiple of its own undotted value (in a compound meter, on any eighth), and stays
// within one pulse (a beat; in 6/8 a dotted quarter) unless it lasts whole pulses from the start
// of one.
[[nodiscard]] std::vector<NoteValue> note_values(int from, int to, int pulse, bool compound);

// A note as written: its letter (0 for C), its alteration and its octave (4 from middle C).
struct WrittenNote {
    int letter;
    int alter;
    int octave;
    bool operator==(const WrittenNote&) const = default;
};

[[nodiscard]] const char* letter_name(int letter);  // "C" ... "B"

// A chord's note spelled as a tone of the chord (its bass, or a tone above its root), in the
// octave of its letter (B#3 is middle C); a note the chord does not spell, as the key does:
// with sharps, or with flats.
[[nodiscard]] WrittenNote written_note(const SheetChord& chord, int note, bool sharps);

}  // namespace theory
