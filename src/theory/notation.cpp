/*
 * Turns time and pitch into what a score prints. One part cuts a stretch of a bar into note
 * values, greedily from the longest; the other picks a spelling for a sounding note, then works
 * out the octave that belongs to its letter.
 */
#include "theory/notation.h"

#include <array>
#include <string_view>

#include "theory/key.h"
#include "theory/vocabulary.h"

namespace theory {
namespace {

// Longest first.
constexpr std::array<NoteValue, 8> VALUES{{
    {16, "whole", false},
    {12, "half", true},
    {8, "half", false},
    {6, "quarter", true},
    {4, "quarter", false},
    {3, "eighth", true},
    {2, "eighth", false},
    {1, "16th", false},
}};

// The undotted value a value is counted in.
int base_of(const NoteValue& value) {
    // A dotted value is one and a half times its base, so 12 gives 8 and 3 gives 2.
    return value.dotted ? value.divisions * 2 / 3 : value.divisions;
}

// Expects a spelling that sounds the note's pitch class; the division is then exact. For 60 as B#,
// (60 - 11 - 1) / 12 - 1 is 3.
WrittenNote written(LetterNote spelled, int note) {
    constexpr std::array<int, 7> naturals{0, 2, 4, 5, 7, 9, 11};
    const int letter = ((spelled.letter % 7) + 7) % 7;
    // B# and Cb belong to the octave of their letter.
    const int octave =
        (note - naturals[static_cast<std::size_t>(letter)] - spelled.accidental) / 12 - 1;
    return {letter, spelled.accidental, octave};
}

}  // namespace

// The 16th fits at any position, so every pass advances. From 2 to 8 with a pulse of 4 gives an
// eighth, then a quarter. The pulse must not be zero.
std::vector<NoteValue> note_values(int from, int to, int pulse, bool compound) {
    std::vector<NoteValue> values;
    for (int at = from; at < to;) {
        for (const NoteValue& value : VALUES) {
            const int end = at + value.divisions;
            // The compound case lets a quarter start at 2 in 6/8, though 2 is no multiple of 4.
            const bool aligned =
                at % base_of(value) == 0 || (compound && at % (DIVISIONS / 2) == 0);
            // Using end - 1 lets a note finish exactly on the next pulse.
            const bool within = at / pulse == (end - 1) / pulse ||
                                (at % pulse == 0 && value.divisions % pulse == 0);
            if (end <= to && aligned && within) {
                values.push_back(value);
                at = end;
                break;
            }
        }
    }
    return values;
}

const char* letter_name(int letter) {
    constexpr std::array<const char*, 7> names{"C", "D", "E", "F", "G", "A", "B"};
    return names[static_cast<std::size_t>(((letter % 7) + 7) % 7)];
}

WrittenNote written_note(const SheetChord& chord, int note, bool sharps) {
    const int pitch_class = ((note % 12) + 12) % 12;
    // The written bass goes first, so its spelling wins over a chord tone of the same pitch.
    if (chord.bass && pitch_class_of(*chord.bass) == pitch_class) {
        return written(*chord.bass, note);
    }
    const ChordQuality& quality = sounding_quality(chord);
    for (std::size_t i = 0; i < quality.intervals.size() && i < quality.degrees.size(); ++i) {
        const LetterNote tone = above(chord.root, quality.degrees[i], quality.intervals[i]);
        if (pitch_class_of(tone) == pitch_class) {
            return written(tone, note);
        }
    }
    const std::string_view root = pitch_root(pitch_class, sharps);
    // The key's spelling is the last resort; a second character other than a sharp is read as a
    // flat.
    const int letter = static_cast<int>(std::string_view("CDEFGAB").find(root.front()));
    return written({letter, root.size() > 1 ? (root[1] == '#' ? 1 : -1) : 0}, note);
}

}  // namespace theory
