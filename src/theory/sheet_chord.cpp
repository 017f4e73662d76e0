/*
 * Turns a written chord into its symbol, its notes and its inversions. Nearly everything that
 * depends on sound goes through sounding_quality(), which applies the chord's reading to its
 * quality text. Spelling is kept as a letter and an accidental, and is reduced to a pitch class
 * where pitches are compared or to table text where a symbol or a base note is needed.
 */
#include "theory/sheet_chord.h"

#include <algorithm>

namespace theory {
namespace {

constexpr int mod(int value, int base) {
    return (value % base + base) % base;
}

// -6..5 semitones from one pitch class to another the short way.
constexpr int signed_distance(int from, int to) {
    // From 11 to 0 gives 1 and from 0 to 11 gives -1; the tritone comes out as -6.
    const int up = mod(to - from, 12);
    return up >= 6 ? up - 12 : up;
}

std::span<const int> intervals_of(const SheetChord& chord) {
    return sounding_quality(chord).intervals;
}

}  // namespace

SheetChord generated_chord(std::string_view text) {
    const std::string_view root = chord_root(text);
    SheetChord chord;
    chord.reading = Reading::generator;
    // root_letters() needs a root the table knows, hence the check first.
    chord.root = find_root_note(root) ? root_letters(root) : LetterNote{0, 0};
    chord.quality = std::string(text.substr(root.size()));
    // Text without a root that begins with "#" would join the root's accidentals when written
    // after it; its rule's marker sounds the same.
    if (root.empty() && text.starts_with('#')) {
        chord.quality = std::string(quality_rule(text).marker);
    }
    return chord;
}

SheetChords generated_chords(std::span<const std::string> symbols) {
    SheetChords chords;
    chords.reserve(symbols.size());
    for (const std::string& text : symbols) {
        chords.push_back(generated_chord(text));
    }
    return chords;
}

// Needs a nonempty root starting with one of LETTERS; a second character other than "#" counts as
// a flat.
LetterNote root_letters(std::string_view root) {
    const auto letter = static_cast<int>(LETTERS.find(root.front()));
    const int accidental = root.size() == 1 ? 0 : root[1] == '#' ? 1 : -1;
    return {letter, accidental};
}

// The letter is fixed first and the accidental makes up the difference in pitch: a fifth above B
// lands on the letter F (5), but the pitch is (11 + 7) % 12 = 6, so it is F#.
LetterNote above(LetterNote from, int letters, int semitones) {
    const int letter = mod(from.letter + letters, 7);
    const int pitch = pitch_class_of(from) + semitones;
    return {letter,
            signed_distance(NATURAL_PITCHES[static_cast<std::size_t>(letter)], mod(pitch, 12))};
}

int pitch_class_of(LetterNote note) {
    return mod(NATURAL_PITCHES[static_cast<std::size_t>(mod(note.letter, 7))] + note.accidental,
               12);
}

std::string_view table_root(LetterNote note) {
    if (const std::optional<std::string_view> exact = note_map_root(note)) {
        return *exact;
    }
    const int pc = pitch_class_of(note);
    return pitch_root(pc, note.accidental > 0);
}

// The reading leaves no trace in the text: Dm9 looks the same under both readings though it sounds
// different.
std::string symbol(const SheetChord& chord) {
    std::string text(table_root(chord.root));
    text += chord.quality;
    if (chord.bass) {
        text.append("/").append(table_root(*chord.bass));
    }
    return text;
}

std::vector<std::string> symbols(std::span<const SheetChord> chords) {
    std::vector<std::string> texts;
    texts.reserve(chords.size());
    for (const SheetChord& chord : chords) {
        texts.push_back(symbol(chord));
    }
    return texts;
}

// A vocabulary chord whose text is not found falls back to the generator's rules, so there is a
// result for any text.
const ChordQuality& sounding_quality(const SheetChord& chord) {
    if (chord.reading == Reading::vocabulary) {
        if (const ChordQuality* quality = find_quality(chord.quality)) {
            return *quality;
        }
    }
    // Every rule's marker is a quality of the vocabulary, with the same intervals.
    const std::string probe = "C" + chord.quality;
    return *find_quality(quality_rule(probe).marker);
}

std::vector<int> chord_notes(const SheetChord& chord) {
    const int base = root_note(table_root(chord.root));
    std::vector<int> notes;
    for (int step : intervals_of(chord)) {
        notes.push_back(base + step);
    }
    if (!chord.bass) {
        return notes;
    }
    const int bass_class = pitch_class_of(*chord.bass);
    std::vector<int> upper;
    for (int note : notes) {
        if (mod(note, 12) != bass_class) {
            upper.push_back(note);
        }
    }
    // Two notes 60 67 over G would leave just 60, so both are kept and the result is 55 60 67.
    if (upper.size() < 2) {
        upper = notes;
    }
    const int lowest = *std::ranges::min_element(upper);
    // The nearest note of the bass's class at or below the lowest: for C/E, upper is 60 67, and 60
    // - mod(60 - 4, 12) = 52.
    int bass = lowest - mod(lowest - bass_class, 12);
    // Happens only when all notes were put back above and the lowest already has the bass's class;
    // an octave down keeps the bass below them.
    if (bass == lowest) {
        bass -= 12;
    }
    upper.insert(upper.begin(), bass);
    return upper;
}

SheetChord as_typed(SheetChord chord) {
    // Must come before the reading changes, because sounding_quality() depends on it; the other
    // way round, a generated Dm9 would turn into a minor ninth.
    chord.quality = std::string(sounding_quality(chord).suffix);
    chord.reading = Reading::vocabulary;
    return chord;
}

SheetChord with_bass(SheetChord chord, std::optional<LetterNote> bass) {
    // Compared by pitch, so B# under a C chord also counts as no bass.
    if (bass && pitch_class_of(*bass) == pitch_class_of(chord.root)) {
        bass.reset();
    }
    chord.bass = bass;
    return chord;
}

std::size_t inversion_count(const SheetChord& chord) {
    return std::min<std::size_t>(intervals_of(chord).size(), 4);
}

SheetChord inverted(const SheetChord& chord, std::size_t k) {
    if (k >= inversion_count(chord)) {
        return chord;
    }
    if (k == 0) {
        return with_bass(chord, std::nullopt);
    }
    // Over a bass, the generator's Dm9 is written as the D9 it sounds: Dm9/F# would say F.
    const SheetChord written = as_typed(chord);
    const ChordQuality& quality = sounding_quality(written);
    // The degree gives the letter and the interval the pitch: the third of D9 is F#, not Gb.
    return with_bass(written, above(chord.root, quality.degrees[k], quality.intervals[k]));
}

std::optional<std::size_t> inversion_of(const SheetChord& chord) {
    if (!chord.bass) {
        return 0;
    }
    const int distance = mod(pitch_class_of(*chord.bass) - pitch_class_of(chord.root), 12);
    const std::span<const int> steps = intervals_of(chord);
    // Stopping at inversion_count() means the ninth of a five-tone chord in the bass is no
    // inversion. Matching is by pitch class, so the bass's spelling does not matter.
    for (std::size_t k = 0; k < inversion_count(chord); ++k) {
        if (mod(steps[k], 12) == distance) {
            return k;
        }
    }
    return std::nullopt;
}

}  // namespace theory
