#include "theory/numeral.h"

#include <algorithm>
#include <array>

namespace theory {
namespace {

constexpr std::array<std::string_view, 7> UPPER{"I", "II", "III", "IV", "V", "VI", "VII"};
constexpr std::array<std::string_view, 7> LOWER{"i", "ii", "iii", "iv", "v", "vi", "vii"};

constexpr int mod(int value, int base) {
    return (value % base + base) % base;
}

bool has(const ChordQuality& quality, int semitones) {
    return std::ranges::find(quality.intervals, semitones) != quality.intervals.end();
}

bool lower_case(const ChordQuality& quality) {
    return has(quality, 3) && !has(quality, 4);
}

// What follows the numeral for the quality: "7" of "ii7", "°" of "vii°".
std::string suffix_of(const ChordQuality& quality) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> OWN{{
        {"dim", "°"},
        {"dim7", "°7"},
        {"m7b5", "ø7"},
        {"aug", "+"},
    }};
    for (const auto& [suffix, written] : OWN) {
        if (quality.suffix == suffix) {
            return std::string(written);
        }
    }
    std::string_view suffix = quality.suffix;
    if (lower_case(quality) && suffix.starts_with('m')) {
        suffix.remove_prefix(1);
    }
    return std::string(suffix);
}

std::string accidental(int alteration) {
    return alteration < 0 ? "♭" : alteration > 0 ? "♯" : "";
}

// The figures of a bass, as printed and as read out.
struct Figure {
    std::string_view text;
    std::string_view spoken;
};
constexpr std::array<Figure, 3> TRIAD_FIGURES{{{"", ""}, {"⁶", "6"}, {"⁶₄", "64"}}};
constexpr std::array<Figure, 4> SEVENTH_FIGURES{
    {{"7", "7"}, {"⁶₅", "65"}, {"⁴₃", "43"}, {"⁴₂", "42"}}};

bool is_triad(const ChordQuality& quality) {
    return std::ranges::equal(quality.degrees, degrees::triad);
}

bool is_seventh(const ChordQuality& quality) {
    return std::ranges::equal(quality.degrees, degrees::seventh);
}

// A root's degree read in the key, with the parallel major's notes plain in a minor key.
Degree read_degree(const Key& key, LetterNote note) {
    Degree degree = degree_of(key, note);
    if (key.mode() == Mode::minor && degree.alteration == 1 &&
        (degree.index == 2 || degree.index == 5 || degree.index == 6)) {
        degree.alteration = 0;
    }
    return degree;
}

bool in_scale(const Key& key, int pitch_class) {
    const std::array<int, 7> scale = scale_pitch_classes(key);
    return std::ranges::find(scale, mod(pitch_class, 12)) != scale.end();
}

}  // namespace

bool minor_triad_on(const Key& key, std::size_t degree) {
    const std::array<int, 7> scale = scale_pitch_classes(key);
    return mod(scale[(degree + 2) % 7] - scale[degree % 7], 12) == 3;
}

bool diminished_triad_on(const Key& key, std::size_t degree) {
    const std::array<int, 7> scale = scale_pitch_classes(key);
    return minor_triad_on(key, degree) && mod(scale[(degree + 4) % 7] - scale[degree % 7], 12) == 6;
}

Analysis analyse(const SheetChord& chord, const Key& key) {
    Analysis analysis{degree_of(key, chord.root), &sounding_quality(chord), true, chord.leads_to,
                      inversion_of(chord)};
    for (int note : chord_notes(chord)) {
        analysis.diatonic = analysis.diatonic && in_scale(key, note);
    }
    const std::string_view suffix = analysis.quality->suffix;
    if (!analysis.secondary_of && !chord.borrowed && !analysis.diatonic &&
        (suffix.empty() || suffix == "7")) {
        const std::array<int, 7> scale = scale_pitch_classes(key);
        for (std::size_t target = 1; target < 7; ++target) {
            if (mod(scale[target] + 7, 12) == pitch_class_of(chord.root) &&
                !diminished_triad_on(key, target)) {
                analysis.secondary_of = target;
            }
        }
    }
    return analysis;
}

Numeral numeral(const SheetChord& chord, const Key& key) {
    const Analysis analysis = analyse(chord, key);
    const ChordQuality& quality = *analysis.quality;
    std::string head;
    std::string suffix = suffix_of(quality);
    if (analysis.secondary_of) {
        head = "V";
    } else {
        const Degree degree = read_degree(key, chord.root);
        head = accidental(degree.alteration);
        head += (lower_case(quality) ? LOWER : UPPER)[degree.index];
    }
    Numeral read{head + suffix, head + suffix};
    const std::size_t k = analysis.inversion.value_or(0);
    const bool figured = chord.bass && k > 0 &&
                         (is_triad(quality) || (is_seventh(quality) && suffix.ends_with('7')));
    if (figured && is_triad(quality)) {
        read = {head + suffix + std::string(TRIAD_FIGURES[k].text),
                head + suffix + std::string(TRIAD_FIGURES[k].spoken)};
    } else if (figured) {
        suffix.pop_back();
        read = {head + suffix + std::string(SEVENTH_FIGURES[k].text),
                head + suffix + std::string(SEVENTH_FIGURES[k].spoken)};
    }
    if (analysis.secondary_of) {
        const std::size_t target = *analysis.secondary_of;
        const std::string_view of = (minor_triad_on(key, target) ? LOWER : UPPER)[target];
        read.text.append("/").append(of);
        read.spoken.append("/").append(of);
    }
    if (chord.bass && !figured) {
        // A bass the figures do not tell: its degree.
        const Degree bass = degree_of(key, *chord.bass);
        const std::string over = "/" + accidental(bass.alteration) + std::to_string(bass.index + 1);
        read.text += over;
        read.spoken += over;
    }
    return read;
}

std::string roman_numeral(std::string_view chord, std::string_view key_text) {
    const std::optional<Key> key = parse_key(key_text);
    if (!key || !find_root_note(chord_root(chord))) {
        return {};
    }
    return numeral(generated_chord(chord), *key).text;
}

}  // namespace theory
