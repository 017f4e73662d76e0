#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace theory {

// A progression as it passes between the generator, playback, export and the form.
using ChordList = std::vector<std::string>;

struct RootNote {
    std::string_view root;
    int note;
};

// Enharmonic spellings share a number; E#, Fb, B# and Cb are deliberately absent.
inline constexpr std::array<RootNote, 17> NOTE_MAP{{
    {"C", 60},
    {"C#", 61},
    {"Db", 61},
    {"D", 62},
    {"D#", 63},
    {"Eb", 63},
    {"E", 64},
    {"F", 65},
    {"F#", 66},
    {"Gb", 66},
    {"G", 67},
    {"G#", 68},
    {"Ab", 68},
    {"A", 69},
    {"A#", 70},
    {"Bb", 70},
    {"B", 71},
}};

inline constexpr int DEFAULT_ROOT_NOTE = 60;

enum class Test { contains, begins_with, always };

// One way of reading a symbol's quality. Its marker is also its name: the suffix that writes the
// chord ("m7", "" for the major triad), unique among the rules.
struct QualityRule {
    Test test;
    std::string_view marker;
    std::string_view unless;  // the rule fails when the suffix also contains this
    std::span<const int> intervals;
    bool minor_third;                 // its Roman numeral is written in lower case
    std::string_view numeral_suffix;  // after the numeral: "7" of "V7", "°" of "vii°"
};

namespace intervals {
inline constexpr std::array<int, 4> diminished_seventh{0, 3, 6, 9};
inline constexpr std::array<int, 4> half_diminished{0, 3, 6, 10};
inline constexpr std::array<int, 4> minor_seventh{0, 3, 7, 10};
inline constexpr std::array<int, 4> dominant_seventh{0, 4, 7, 10};
inline constexpr std::array<int, 4> major_seventh{0, 4, 7, 11};
inline constexpr std::array<int, 3> diminished{0, 3, 6};
inline constexpr std::array<int, 3> suspended_fourth{0, 5, 7};
inline constexpr std::array<int, 5> dominant_ninth{0, 4, 7, 10, 14};
inline constexpr std::array<int, 3> minor{0, 3, 7};
inline constexpr std::array<int, 3> major{0, 4, 7};
}  // namespace intervals

// The first rule that holds decides, so the order is part of the data: "dim7" and "m7b5" must be
// tried before the "m7" they contain, and "9" before the leading "m" (so "Dm9" is a dominant
// ninth). chord.cpp proves that each marker, written alone, finds its own rule.
inline constexpr std::array<QualityRule, 10> QUALITY_RULES{{
    {Test::contains, "dim7", "", intervals::diminished_seventh, true, "°7"},
    {Test::contains, "m7b5", "", intervals::half_diminished, true, "ø7"},
    {Test::contains, "m7", "", intervals::minor_seventh, true, "7"},
    {Test::contains, "7", "maj7", intervals::dominant_seventh, false, "7"},
    {Test::contains, "maj7", "", intervals::major_seventh, false, "maj7"},
    {Test::contains, "dim", "", intervals::diminished, true, "°"},
    {Test::contains, "sus4", "", intervals::suspended_fourth, false, "sus4"},
    {Test::contains, "9", "", intervals::dominant_ninth, false, "9"},
    {Test::begins_with, "m", "", intervals::minor, true, ""},
    {Test::always, "", "", intervals::major, false, ""},
}};

// Not constexpr, and never defined: reaching it stops the compilation of spelling_rule.
void no_spelling_rule_has_that_name();

// The rule of that name; a name no rule has does not compile.
consteval const QualityRule& spelling_rule(std::string_view name) {
    for (const QualityRule& rule : QUALITY_RULES) {
        if (rule.marker == name) {
            return rule;
        }
    }
    no_spelling_rule_has_that_name();
    return QUALITY_RULES.back();
}

// The MIDI note of a root name such as "F#", or 60 when the table does not know it.
[[nodiscard]] int root_note(std::string_view root);
// The same, or nothing when the table does not know it.
[[nodiscard]] std::optional<int> find_root_note(std::string_view root);

// A symbol's root: its leading letter and the run of "#" and "b" right after it ("Bb" of
// "Bbmaj7"); empty when it does not begin with a letter. The rest is its quality.
[[nodiscard]] std::string_view chord_root(std::string_view chord);

// The rule that decides how a symbol sounds: the first that its quality (the text after the root)
// meets. Everything that reads a chord's quality goes through this one parse.
[[nodiscard]] const QualityRule& quality_rule(std::string_view chord);

// The notes of a chord symbol in close position above a root in the octave from middle C.
// Never fails: any text gives three to five notes, all within 60..85, root first.
[[nodiscard]] std::vector<int> chord_to_notes(std::string_view chord);

}  // namespace theory
