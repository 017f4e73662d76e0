#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theory/chord.h"
#include "theory/key.h"
#include "theory/vocabulary.h"

namespace theory {

// How a chord's quality text is read. The generator's symbols keep the rules they were written
// by (chord.h: Dm9 sounds as a dominant ninth, G13 as a triad); a chord the user types, pastes
// or chooses is read by the naming vocabulary (vocabulary.h: Dm9 is a minor ninth).
enum class Reading { generator, vocabulary };

// One place of a progression as it was written: where its symbol, its notes and its numeral all
// come from.
struct SheetChord {
    // Spelled as in its key, which may need a spelling the root table lacks (Cb for the flat
    // seventh of Db); the symbol then writes its enharmonic within the table (B).
    LetterNote root{0, 0};
    std::string quality;  // the text after the root: "m7", "" for the major triad
    std::optional<LetterNote> bass;
    Reading reading = Reading::vocabulary;
    // Written as the dominant of this degree of the key (0 for the tonic): it reads V/x.
    std::optional<std::size_t> leads_to;
    // Written from the parallel key: it reads by its own degree (I in A minor), never as the
    // dominant of another chord (V/iv).
    bool borrowed = false;
    int half_beats = 2;  // how long it lasts: one beat unless made longer or shorter
    bool operator==(const SheetChord&) const = default;
};

using SheetChords = std::vector<SheetChord>;

// A symbol as the generator writes it, read by its rules. A root the table does not know sounds
// as C, as chord_to_notes sounds it, and is written so.
[[nodiscard]] SheetChord generated_chord(std::string_view symbol);
[[nodiscard]] SheetChords generated_chords(std::span<const std::string> symbols);

// The root table's text for a spelled note: the spelling itself where the table has it, else its
// pitch (a white key by its letter, a black key in the direction of the accidental).
[[nodiscard]] std::string_view table_root(LetterNote note);
[[nodiscard]] int pitch_class_of(LetterNote note);
// A root of the table ("Bb") as its letter and accidental.
[[nodiscard]] LetterNote root_letters(std::string_view root);
// The note `letters` letters and `semitones` semitones above `from` (a fifth: 4 and 7).
[[nodiscard]] LetterNote above(LetterNote from, int letters, int semitones);

// "C", "Bbmaj7", "C/E", "G7/F": the root's and the bass's table text around the quality.
[[nodiscard]] std::string symbol(const SheetChord& chord);
[[nodiscard]] std::vector<std::string> symbols(std::span<const SheetChord> chords);

// The vocabulary's entry for the chord's quality as it sounds: a generated chord's rule is named
// by its marker.
[[nodiscard]] const ChordQuality& sounding_quality(const SheetChord& chord);

// The notes in close position above the root in the octave from middle C; with a bass, the other
// tones keep their places and the bass sounds below them all (a chord tone in the bass is not
// doubled above it while two tones remain). Root first without a bass, bass first with one.
[[nodiscard]] std::vector<int> chord_notes(const SheetChord& chord);

// The chord as the naming vocabulary writes what it sounds, read so: the generator's Dm9 (a
// dominant ninth) is D9, its G13 (a triad) G; any other chord as it is.
[[nodiscard]] SheetChord as_typed(SheetChord chord);

// The same chord with `bass` under it: the one as written for a bass of nothing or of the root's
// own pitch.
[[nodiscard]] SheetChord with_bass(SheetChord chord, std::optional<LetterNote> bass);

// The chord's tones above its root (its sounding quality's intervals, within one octave) that an
// inversion can put in the bass: the third, the fifth, and the seventh of a chord of four tones
// or more. Inversion 0 is the root position.
[[nodiscard]] std::size_t inversion_count(const SheetChord& chord);
// The chord in inversion `k` (0 for root position), keeping its root and sound (over a bass, as
// the vocabulary writes it: as_typed); the bass spelled as the chord tone it is. Unchanged for a
// k it does not have.
[[nodiscard]] SheetChord inverted(const SheetChord& chord, std::size_t k);
// Which inversion the bass makes, or nothing for a bass that is not a chord tone.
[[nodiscard]] std::optional<std::size_t> inversion_of(const SheetChord& chord);

}  // namespace theory
