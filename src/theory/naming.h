#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace theory {

// A note's name and octave, sharps as on the keyboard's labels: 60 is "C4", 61 "C#4".
[[nodiscard]] std::string note_name(int note);

// A chord recognised in a set of notes.
struct IdentifiedChord {
    int root;                  // pitch class, 0 for C
    int bass;                  // pitch class of the lowest note
    std::string_view quality;  // the suffix that names it: "", "m", "7", "m7", "aug", "6", ...
};

// The chord the notes make, whatever their octaves and doublings: every quality the spelling
// rules build, and augmented triads, major and minor sixths and half-diminished sevenths. Where
// the notes fit more than one chord (C6 and Am7 share their notes), the one whose root is the
// lowest note wins, else the more common one. Nothing for fewer than three pitch classes or a
// set the vocabulary does not know.
[[nodiscard]] std::optional<IdentifiedChord> identify_chord(std::span<const int> notes);

// What the notes sounding are called: a chord by its symbol, with the lowest note after a slash
// when it is not the root ("C", "Dm7", "C/E", "G7/B"); two notes by their interval in Japanese
// ("長3度", "完全8度"); one note by its name and octave ("C4"); anything else by its notes'
// names, lowest first ("C4 C#4 D4"). Sharps as on the keyboard's labels. Empty for no notes;
// notes outside 0..127 are left out.
[[nodiscard]] std::string name_notes(std::span<const int> notes);

}  // namespace theory
