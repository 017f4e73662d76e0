#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "theory/sheet_chord.h"

namespace theory {

// The chords a key offers to write with, in three groups:
// - diatonic: the key's seven chords in scale order: in C, C Dm Em F G Am Bdim, or with sevenths
//   Cmaj7 Dm7 Em7 Fmaj7 G7 Am7 Bm7b5; in Am, Am Bdim C Dm Em F G, or Am7 Bm7b5 Cmaj7 Dm7 Em7
//   Fmaj7 G7;
// - borrowed: the same of the parallel key: in C, Cm Ddim Eb Fm Gm Ab Bb (i ii° ♭III iv v ♭VI
//   ♭VII); in Am, A Bm C#m D E F#m G#dim (I ii iii IV V vi vii°);
// - secondary: the dominant of each diatonic chord but the tonic and the diminished one, a major
//   triad or a dominant seventh: in C, A B C D E (V/ii V/iii V/IV V/V V/vi); in Am, G A B C D
//   (V/III V/iv V/v V/VI V/VII).
enum class PaletteGroup { diatonic, borrowed, secondary };
enum class PaletteChords { triads, sevenths };

struct PaletteChord {
    SheetChord chord;
    std::string symbol;
    std::string numeral;  // read in the palette's key, as the numerals line reads it
    std::string spoken_numeral;
    bool operator==(const PaletteChord&) const = default;
};

// Empty for a text that is not a key.
[[nodiscard]] std::vector<PaletteChord> palette(std::string_view key, PaletteGroup group,
                                                PaletteChords kind);
// The diatonic group.
[[nodiscard]] std::vector<PaletteChord> palette(std::string_view key, PaletteChords kind);

}  // namespace theory
