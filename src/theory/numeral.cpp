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

bool in_scale(const Key& key, int pitch_class) {
    const std::array<int, 7> scale = scale_pitch_classes(key);
    return std::ranges::find(scale, mod(pitch_class, 12)) != scale.end();
}

// A root's degree as the numeral reads it: on the scale, its degree; off it, by its pitch, as the
// chromatic chords are written: a flat above (♭II ♭III ♭VI ♭VII), but a sharp for the tritone
// (♯IV) and for a diminished chord, which leads up a semitone (♯iv°). In a minor key the parallel
// major's third, sixth and seventh read plain under its own minor and diminished chords (C#m iii,
// G#dim vii° in Am) and sharp under a major one (C# ♯III). However the root is spelled: B in Eb
// is ♭VI, as the Cb the root table lacks would be.
Degree read_degree(const Key& key, LetterNote root, const ChordQuality& quality) {
    const bool diminished = quality.family == Family::diminished;
    const std::array<int, 7> scale = scale_pitch_classes(key);
    const int pc = pitch_class_of(root);
    if (in_scale(key, pc)) {
        return degree_of(key, root);
    }
    // Off the scale, a note lies a semitone above one scale note and below another.
    const auto below =
        static_cast<std::size_t>(std::ranges::find(scale, mod(pc - 1, 12)) - scale.begin());
    const std::size_t above = (below + 1) % 7;
    const bool tritone = mod(pc - scale[0], 12) == 6;
    // A minor key's raised third, sixth and seventh: plain only under the parallel major's own
    // chords there (C#m, G#dim in Am), a sharp under a major one (C#).
    if (key.mode() == Mode::minor && (below == 2 || below == 5 || below == 6)) {
        return {below, quality.family == Family::major ? 1 : 0};
    }
    if (tritone || diminished) {
        return {below, 1};
    }
    return {above, -1};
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
    // The chord's own tones: a bass off the chord does not make C/F# in C a dominant.
    for (int note : chord_notes(with_bass(chord, std::nullopt))) {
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
        const Degree degree = read_degree(key, chord.root, quality);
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
