#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace theory {

// A note's name and octave, sharps as on the keyboard's labels: 60 is "C4", 61 "C#4". Any int:
// octaves count down past C-1 by whole octaves, so -1 is "B-2" and -12 "C-2".
[[nodiscard]] std::string note_name(int note);

// A chord recognised in a set of notes.
struct IdentifiedChord {
    int root;                  // pitch class, 0 for C
    int bass;                  // pitch class of the lowest note
    std::string_view quality;  // the vocabulary's suffix: "", "m", "7", "m7b5", "6/9", ...
    std::string name;          // spelled as written: "Bbmaj7", "C#m", "Ab/C", "Db7/Cb"
    bool tones_left_out;       // a fifth or ninth the quality allows to be missing is
};

// The chord the notes make, whatever their octaves and doublings, from the vocabulary
// (vocabulary.h). A complete chord on the lowest note first; then a complete chord on another
// root, the earliest in the vocabulary, over the lowest note; then the same two with tones left
// out. Nothing for fewer than three pitch classes or a set the vocabulary does not know. Notes
// outside 0..127 are left out.
[[nodiscard]] std::optional<IdentifiedChord> identify_chord(std::span<const int> notes);

// What the notes sounding are called: three pitch classes or more by the chord's name ("C",
// "Dm7", "Ab/C"), or failing that by the notes' names, lowest first ("C4 C#4 D4"); two pitch
// classes by the interval in Japanese from the lowest note up to the lowest note of the other
// ("長3度", "長10度"); one by its name and octave ("C4"), or when it sounds in several octaves by
// the interval from the lowest to the highest ("完全8度"). Empty for no notes; notes outside
// 0..127 are left out.
[[nodiscard]] std::string name_notes(std::span<const int> notes);

}  // namespace theory
