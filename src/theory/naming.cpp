#include "theory/naming.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include "theory/chord.h"

namespace theory {
namespace {

constexpr std::array<std::string_view, 12> PITCH_NAMES{"C",  "C#", "D",  "D#", "E",  "F",
                                                       "F#", "G",  "G#", "A",  "A#", "B"};

struct Quality {
    std::string_view name;
    std::span<const int> intervals;
};

namespace more_intervals {
inline constexpr std::array<int, 3> augmented{0, 4, 8};
inline constexpr std::array<int, 4> major_sixth{0, 4, 7, 9};
inline constexpr std::array<int, 4> minor_sixth{0, 3, 7, 9};
}  // namespace more_intervals

// What a rule of the spelling names is its marker ("m7", "sus4", "" for the major triad).
consteval Quality from_rule(std::string_view name) {
    return {spelling_rule(name).marker, spelling_rule(name).intervals};
}

// Every quality the notes are named by, the spelling rules' and a few more, most common first:
// where an inversion fits two chords, the earlier one names it (Am7/E rather than C6/E).
constexpr std::array<Quality, QUALITY_RULES.size() + 3> VOCABULARY{{
    from_rule(""),
    from_rule("m"),
    from_rule("7"),
    from_rule("m7"),
    from_rule("maj7"),
    from_rule("dim"),
    from_rule("dim7"),
    from_rule("sus4"),
    from_rule("9"),
    from_rule("m7b5"),
    {"aug", more_intervals::augmented},
    {"6", more_intervals::major_sixth},
    {"m6", more_intervals::minor_sixth},
}};

using PitchClasses = std::bitset<12>;

constexpr int pitch_class(int note) {
    return note % 12;
}

PitchClasses chord_classes(int root, const Quality& quality) {
    PitchClasses classes;
    for (int step : quality.intervals) {
        classes.set(static_cast<std::size_t>(pitch_class(root + step)));
    }
    return classes;
}

// The distinct notes in range, lowest first.
std::vector<int> distinct(std::span<const int> notes) {
    std::vector<int> sorted;
    for (int note : notes) {
        if (note >= 0 && note <= 127) {
            sorted.push_back(note);
        }
    }
    std::ranges::sort(sorted);
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

// 短2度 ... 長7度, 完全8度, and beyond the octave 短9度, 長10度 ... 完全15度.
std::string interval_name(int semitones) {
    constexpr std::array<std::string_view, 12> kind{"完全", "短",   "長", "短", "長", "完全",
                                                    "増",   "完全", "短", "長", "短", "長"};
    constexpr std::array<int, 12> number{1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7};
    const int octaves = semitones / 12;
    const auto within = static_cast<std::size_t>(semitones % 12);
    const int degree = within == 0 ? 1 + 7 * octaves : number[within] + 7 * octaves;
    return std::string(kind[within]) + std::to_string(degree) + "度";
}

}  // namespace

std::string note_name(int note) {
    // MIDI's octave numbers put middle C (60) in octave 4, so note 0 is C-1.
    return std::string(PITCH_NAMES[static_cast<std::size_t>(pitch_class(note))]) +
           std::to_string(note / 12 - 1);
}

std::optional<IdentifiedChord> identify_chord(std::span<const int> notes) {
    const std::vector<int> sorted = distinct(notes);
    PitchClasses classes;
    for (int note : sorted) {
        classes.set(static_cast<std::size_t>(pitch_class(note)));
    }
    if (classes.count() < 3) {
        return std::nullopt;
    }
    const int bass = pitch_class(sorted.front());
    std::optional<IdentifiedChord> found;
    for (const Quality& quality : VOCABULARY) {
        // The bass first: a chord in root position is named without a slash.
        for (int offset = 0; offset < 12; ++offset) {
            const int root = (bass + offset) % 12;
            if (classes.test(static_cast<std::size_t>(root)) &&
                chord_classes(root, quality) == classes) {
                if (root == bass) {
                    return IdentifiedChord{root, bass, quality.name};
                }
                if (!found) {
                    found = IdentifiedChord{root, bass, quality.name};
                }
                break;
            }
        }
    }
    return found;
}

std::string name_notes(std::span<const int> notes) {
    const std::vector<int> sorted = distinct(notes);
    if (sorted.empty()) {
        return {};
    }
    if (sorted.size() == 1) {
        return note_name(sorted.front());
    }
    if (sorted.size() == 2) {
        return interval_name(sorted.back() - sorted.front());
    }
    if (const std::optional<IdentifiedChord> chord = identify_chord(sorted)) {
        std::string name = std::string(PITCH_NAMES[static_cast<std::size_t>(chord->root)]) +
                           std::string(chord->quality);
        if (chord->bass != chord->root) {
            name += "/" + std::string(PITCH_NAMES[static_cast<std::size_t>(chord->bass)]);
        }
        return name;
    }
    std::string names;
    for (int note : sorted) {
        names += (names.empty() ? "" : " ") + note_name(note);
    }
    return names;
}

}  // namespace theory
