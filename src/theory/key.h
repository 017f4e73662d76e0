#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace theory {

// The seven letters from C, and the pitch class of each without an accidental.
inline constexpr std::string_view LETTERS = "CDEFGAB";
inline constexpr std::array<int, 7> NATURAL_PITCHES{0, 2, 4, 5, 7, 9, 11};

enum class Mode { major, minor };  // minor is the natural minor

// A key as the program writes it: a root of NOTE_MAP, then nothing for major or "m" for minor
// ("C", "Bbm", "F#"). Only parse_key makes one, so its tonic is always a root the table knows.
class Key {
public:
    [[nodiscard]] std::string_view tonic() const { return tonic_; }  // NOTE_MAP's own text
    [[nodiscard]] Mode mode() const { return mode_; }
    [[nodiscard]] int tonic_pitch_class() const;
    [[nodiscard]] std::string name() const;
    bool operator==(const Key&) const = default;

private:
    Key(std::string_view tonic, Mode mode) : tonic_(tonic), mode_(mode) {}
    friend std::optional<Key> parse_key(std::string_view text);

    std::string_view tonic_;
    Mode mode_;
};

// Nothing for any other text: "Amin", "Cm7", "", "X" and "Cb" are not keys.
[[nodiscard]] std::optional<Key> parse_key(std::string_view text);

// What the program calls the key on each tonic: the spelling whose signature has the fewer
// accidentals. The two keys of six accidentals have both, the one a tie goes to first.
struct KeyNames {
    std::string_view name;
    std::string_view other;  // empty but for F#/Gb major and Ebm/D#m minor
};

inline constexpr std::array<KeyNames, 12> MAJOR_KEY_NAMES{{
    {"C", ""},
    {"Db", ""},
    {"D", ""},
    {"Eb", ""},
    {"E", ""},
    {"F", ""},
    {"F#", "Gb"},
    {"G", ""},
    {"Ab", ""},
    {"A", ""},
    {"Bb", ""},
    {"B", ""},
}};

inline constexpr std::array<KeyNames, 12> MINOR_KEY_NAMES{{
    {"Cm", ""},
    {"C#m", ""},
    {"Dm", ""},
    {"Ebm", "D#m"},
    {"Em", ""},
    {"Fm", ""},
    {"F#m", ""},
    {"Gm", ""},
    {"G#m", ""},
    {"Am", ""},
    {"Bbm", ""},
    {"Bm", ""},
}};

// The names of the key of that mode on a tonic pitch class (any int, taken mod 12).
[[nodiscard]] const KeyNames& key_names(int tonic_pitch_class, Mode mode);

// A note written by letter: its letter's place in C D E F G A B, and its accidental in
// semitones (1 for a sharp, -1 for a flat).
struct LetterNote {
    int letter;
    int accidental;
    bool operator==(const LetterNote&) const = default;
};

// The key's scale by letters, seven consecutive ones from the tonic's ("E#" in F# major).
[[nodiscard]] std::array<LetterNote, 7> scale_letters(const Key& key);
[[nodiscard]] std::array<int, 7> scale_pitch_classes(const Key& key);
// The same scale as roots of NOTE_MAP: a spelling the table lacks is written enharmonically
// (F for E#, B for Cb), naturals as naturals, a black key in the direction of its accidental.
[[nodiscard]] std::array<std::string_view, 7> scale_roots(const Key& key);
// Sharps in the signature as a positive count, flats as a negative one: 6 for F#, -3 for Cm.
[[nodiscard]] int signature(const Key& key);

// NOTE_MAP's text for exactly that spelling, or nothing (E#, Cb, double accidentals).
[[nodiscard]] std::optional<std::string_view> note_map_root(LetterNote note);
// NOTE_MAP's text for a pitch class (any int, mod 12): a white key by its letter, a black key
// with a sharp or a flat as asked.
[[nodiscard]] std::string_view pitch_root(int pitch_class, bool sharps);

// Where a root stands in a key. Its pitch decides first: a root sounding a note of the scale is
// that degree (F in F# major is the seventh). Any other root takes its letter's degree, altered
// by a semitone against the scale's note of that letter (Bb in C is the flat seventh). In keys
// of seven accidentals or more a root can lie two semitones from its letter's note; it then
// reads as its enharmonic, a sharp above the scale's note below (or, spelled with a flat, a flat
// below the note above).
struct Degree {
    std::size_t index;  // 0 for the tonic
    int alteration;     // -1, 0 or 1
    bool operator==(const Degree&) const = default;
};

// Nothing for a root NOTE_MAP does not know.
[[nodiscard]] std::optional<Degree> degree_of(const Key& key, std::string_view root);
// The same for a note as spelled, which may be a spelling the table lacks (Cb, E#).
[[nodiscard]] Degree degree_of(const Key& key, LetterNote note);

}  // namespace theory
