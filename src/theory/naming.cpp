#include "theory/naming.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include "theory/key.h"
#include "theory/vocabulary.h"

namespace theory {
namespace {

constexpr std::array<std::string_view, 12> PITCH_NAMES{"C",  "C#", "D",  "D#", "E",  "F",
                                                       "F#", "G",  "G#", "A",  "A#", "B"};

// A root on a black key as a musician writes it for each family: the spelling whose own key has
// the fewer accidentals (Db major, C# minor, C# diminished).
constexpr std::array<std::array<std::string_view, 12>, 3> ROOT_NAMES{{
    {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"},
    {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"},
    {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
}};

using PitchClasses = std::bitset<12>;

constexpr int pitch_class(int note) {
    return (note % 12 + 12) % 12;
}

constexpr std::size_t at(int pitch_class) {
    return static_cast<std::size_t>(pitch_class);
}

std::string_view root_name(const ChordQuality& quality, int root) {
    return ROOT_NAMES[static_cast<std::size_t>(quality.family)][at(root)];
}

// The bass as the chord tone it is: its letter the tone's degree above the root's letter, with
// the accidental that makes its pitch; a double accidental gives way to the family's name.
std::string bass_name(const ChordQuality& quality, int root, int bass) {
    const std::string_view root_text = root_name(quality, root);
    const auto root_letter = static_cast<int>(LETTERS.find(root_text.front()));
    for (std::size_t tone = 0; tone < quality.intervals.size(); ++tone) {
        if (pitch_class(root + quality.intervals[tone]) != bass) {
            continue;
        }
        const auto letter = static_cast<std::size_t>((root_letter + quality.degrees[tone]) % 7);
        const int accidental = (bass - NATURAL_PITCHES[letter] + 18) % 12 - 6;
        if (accidental >= -1 && accidental <= 1) {
            return std::string(1, LETTERS[letter]) + (accidental > 0   ? "#"
                                                      : accidental < 0 ? "b"
                                                                       : "");
        }
        break;
    }
    return std::string(ROOT_NAMES[static_cast<std::size_t>(quality.family)][at(bass)]);
}

PitchClasses chord_classes(const ChordQuality& quality, int root) {
    PitchClasses classes;
    for (int step : quality.intervals) {
        classes.set(at(pitch_class(root + step)));
    }
    return classes;
}

// Whether the notes are the quality on that root: all of it, or with missing tones it allows.
bool reads_as(const ChordQuality& quality, int root, PitchClasses classes, bool complete) {
    if (!classes.test(at(root))) {
        return false;
    }
    const PitchClasses tones = chord_classes(quality, root);
    if (complete) {
        return tones == classes;
    }
    if (tones == classes || (classes & ~tones).any()) {
        return false;
    }
    return std::ranges::all_of(quality.intervals, [&](int step) {
        return classes.test(at(pitch_class(root + step))) || may_leave_out(quality, step);
    });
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

PitchClasses classes_of(std::span<const int> sorted) {
    PitchClasses classes;
    for (int note : sorted) {
        classes.set(at(pitch_class(note)));
    }
    return classes;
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
    // MIDI's octave numbers put middle C (60) in octave 4, so note 0 is C-1; below it the
    // octave is the floor of the division (-1 is B-2), taken without overflow at INT_MIN.
    const int octave = note / 12 - (note % 12 < 0 ? 1 : 0) - 1;
    return std::string(PITCH_NAMES[at(pitch_class(note))]) + std::to_string(octave);
}

std::optional<IdentifiedChord> identify_chord(std::span<const int> notes) {
    const std::vector<int> sorted = distinct(notes);
    const PitchClasses classes = classes_of(sorted);
    if (classes.count() < 3) {
        return std::nullopt;
    }
    const int bass = pitch_class(sorted.front());
    for (bool complete : {true, false}) {
        for (const ChordQuality& quality : VOCABULARY) {
            if (reads_as(quality, bass, classes, complete)) {
                return IdentifiedChord{bass, bass, quality.suffix,
                                       std::string(root_name(quality, bass)).append(quality.suffix),
                                       !complete};
            }
        }
        for (const ChordQuality& quality : VOCABULARY) {
            for (int offset = 1; offset < 12; ++offset) {
                const int root = (bass + offset) % 12;
                if (reads_as(quality, root, classes, complete)) {
                    std::string name = std::string(root_name(quality, root))
                                           .append(quality.suffix)
                                           .append("/")
                                           .append(bass_name(quality, root, bass));
                    return IdentifiedChord{root, bass, quality.suffix, std::move(name), !complete};
                }
            }
        }
    }
    return std::nullopt;
}

std::string name_notes(std::span<const int> notes) {
    const std::vector<int> sorted = distinct(notes);
    if (sorted.empty()) {
        return {};
    }
    const PitchClasses classes = classes_of(sorted);
    if (classes.count() == 1) {
        return sorted.size() == 1 ? note_name(sorted.front())
                                  : interval_name(sorted.back() - sorted.front());
    }
    if (classes.count() == 2) {
        const int lowest = sorted.front();
        const auto other = std::ranges::find_if(
            sorted, [&](int note) { return pitch_class(note) != pitch_class(lowest); });
        return interval_name(*other - lowest);
    }
    if (std::optional<IdentifiedChord> chord = identify_chord(sorted)) {
        return std::move(chord->name);
    }
    std::string names;
    for (int note : sorted) {
        names += (names.empty() ? "" : " ") + note_name(note);
    }
    return names;
}

}  // namespace theory
