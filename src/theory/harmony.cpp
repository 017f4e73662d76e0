#include "theory/harmony.h"

#include <algorithm>
#include <array>
#include <optional>

#include "theory/numeral.h"
#include "theory/vocabulary.h"

namespace theory {
namespace {

// The families of quality a table entry takes, as bits; ANY_CHORD takes every chord.
constexpr unsigned MAJOR = 1;
constexpr unsigned MINOR = 2;
constexpr unsigned DIMINISHED = 4;
constexpr unsigned ANY_CHORD = 8;

// A chord as the tables name it: the degree of its root, the alteration against the key's
// scale, and the families it may have. An entry of no family is an empty place in a row.
struct Shape {
    std::size_t index;
    int alteration;
    unsigned families;
};

constexpr Shape ANYTHING{0, 0, ANY_CHORD};

// The chords `to` usually follow any chord of `from`.
struct Rule {
    std::array<Shape, 4> from;
    std::array<Shape, 4> to;
};

namespace in_major {
constexpr Shape I{0, 0, MAJOR | MINOR};
constexpr Shape ii{1, 0, MINOR | DIMINISHED};
constexpr Shape flat_II{1, -1, MAJOR};
constexpr Shape iii{2, 0, MINOR};
constexpr Shape flat_III{2, -1, MAJOR};
constexpr Shape IV{3, 0, MAJOR | MINOR};
constexpr Shape V{4, 0, MAJOR};
constexpr Shape vi{5, 0, MINOR};
constexpr Shape flat_VI{5, -1, MAJOR};
constexpr Shape vii{6, 0, DIMINISHED};
constexpr Shape flat_VII{6, -1, MAJOR};

constexpr std::array<Rule, 7> RULES{{
    {{I}, {ANYTHING}},
    {{ii, flat_II, IV, flat_VI}, {V, vii, I}},
    {{V, vii}, {I, vi}},
    {{iii}, {vi, IV}},
    {{vi}, {ii, IV}},
    {{flat_III}, {flat_VI, IV}},
    {{flat_VII}, {I}},
}};
}  // namespace in_major

namespace in_minor {
constexpr Shape i{0, 0, MINOR | MAJOR};
constexpr Shape ii{1, 0, DIMINISHED | MINOR};
constexpr Shape flat_II{1, -1, MAJOR};
constexpr Shape III{2, 0, MAJOR};
constexpr Shape iv{3, 0, MINOR | MAJOR};
constexpr Shape V{4, 0, MAJOR | MINOR};
constexpr Shape VI{5, 0, MAJOR};
constexpr Shape VII{6, 0, MAJOR};
constexpr Shape vii{6, 1, DIMINISHED};  // on the raised seventh

constexpr std::array<Rule, 5> RULES{{
    {{i}, {ANYTHING}},
    {{ii, flat_II, iv, VI}, {V, vii, VII, i}},
    {{V, vii}, {i, VI}},
    {{III}, {VI, iv}},
    {{VII}, {III, i}},
}};
}  // namespace in_minor

// The cadences, the same in both modes but for the chord of the deceptive one and the degree of
// the leading tone. Only a major V makes one.
struct CadenceRule {
    std::array<Shape, 2> from;
    Shape to;
    CadenceKind kind;
};

constexpr Shape TONIC{0, 0, MAJOR | MINOR};
constexpr Shape SUBDOMINANT{3, 0, MAJOR | MINOR};
constexpr Shape DOMINANT{4, 0, MAJOR};

constexpr std::array<CadenceRule, 3> MAJOR_CADENCES{{
    {{DOMINANT, in_major::vii}, TONIC, CadenceKind::authentic},
    {{SUBDOMINANT}, TONIC, CadenceKind::plagal},
    {{DOMINANT}, in_major::vi, CadenceKind::deceptive},
}};

constexpr std::array<CadenceRule, 3> MINOR_CADENCES{{
    {{DOMINANT, in_minor::vii}, TONIC, CadenceKind::authentic},
    {{SUBDOMINANT}, TONIC, CadenceKind::plagal},
    {{DOMINANT}, in_minor::VI, CadenceKind::deceptive},
}};

// In the order of CadenceKind.
constexpr std::array<std::string_view, 4> CADENCE_NAMES{"完全終止", "変格終止", "偽終止", "半終止"};

constexpr int mod(int value, int base) {
    return (value % base + base) % base;
}

unsigned family_bit(Family family) {
    switch (family) {
        case Family::major:
            return MAJOR;
        case Family::minor:
            return MINOR;
        case Family::diminished:
            return DIMINISHED;
    }
    return 0;
}

// What a chord does in the key, as the tables look at it.
struct Function {
    int above_tonic;  // semitones from the tonic up to the root
    unsigned family;
    std::optional<std::size_t> dominant_of;  // the degree it is V of, never the tonic
    bool fifth_in_bass;
};

Function function_of(const SheetChord& chord, const Key& key) {
    const Analysis analysis = analyse(chord, key);
    Function read{mod(pitch_class_of(chord.root) - key.tonic_pitch_class(), 12),
                  family_bit(analysis.quality->family), analysis.secondary_of,
                  analysis.inversion == std::size_t{2}};
    // Written as the dominant of the tonic, it is the key's own V.
    if (read.dominant_of == std::size_t{0}) {
        read.dominant_of.reset();
    }
    return read;
}

// By pitch, so that a root spelled another way (Fdim for E#dim) is the same degree.
bool matches(const Shape& shape, const Function& chord, const Key& key) {
    if ((shape.families & ANY_CHORD) != 0) {
        return true;
    }
    const int pitch = scale_pitch_classes(key)[shape.index] + shape.alteration;
    return mod(pitch - key.tonic_pitch_class(), 12) == chord.above_tonic &&
           (shape.families & chord.family) != 0;
}

bool matches_any(std::span<const Shape> shapes, const Function& chord, const Key& key) {
    return std::ranges::any_of(shapes,
                               [&](const Shape& shape) { return matches(shape, chord, key); });
}

// The key's own chord on the degree a secondary dominant leads to.
Shape tonicized(std::size_t degree, const Key& key) {
    unsigned families = diminished_triad_on(key, degree) ? DIMINISHED
                        : minor_triad_on(key, degree)    ? MINOR
                                                         : MAJOR;
    // V/v in a minor key leads as often to the major V that the raised seventh makes.
    if (key.mode() == Mode::minor && degree == 4) {
        families |= MAJOR;
    }
    return {degree, 0, families};
}

bool follows(const Function& before, const Function& after, const Key& key) {
    if (before.dominant_of) {
        return matches(tonicized(*before.dominant_of, key), after, key);
    }
    const std::span<const Rule> rules = key.mode() == Mode::major
                                            ? std::span<const Rule>(in_major::RULES)
                                            : std::span<const Rule>(in_minor::RULES);
    for (const Rule& rule : rules) {
        if (matches_any(rule.from, before, key)) {
            return matches_any(rule.to, after, key);
        }
    }
    return matches(TONIC, after, key);
}

std::optional<CadenceKind> cadence_between(const Function& before, const Function& after,
                                           const Key& key) {
    if (before.dominant_of || after.fifth_in_bass) {
        return std::nullopt;
    }
    const std::span<const CadenceRule> rules = key.mode() == Mode::major
                                                   ? std::span<const CadenceRule>(MAJOR_CADENCES)
                                                   : std::span<const CadenceRule>(MINOR_CADENCES);
    for (const CadenceRule& rule : rules) {
        if (matches_any(rule.from, before, key) && matches(rule.to, after, key)) {
            return rule.kind;
        }
    }
    return std::nullopt;
}

bool is_dominant(const Function& chord, const Key& key) {
    return !chord.dominant_of && matches(DOMINANT, chord, key);
}

// The half cadence where the chords stop on V: under the chord before the last run of V chords
// and the run's first one.
std::optional<Cadence> half_cadence(std::span<const Function> read, const Key& key) {
    if (!is_dominant(read.back(), key) || read.back().fifth_in_bass) {
        return std::nullopt;
    }
    std::size_t run = read.size() - 1;
    while (run > 0 && is_dominant(read[run - 1], key)) {
        --run;
    }
    if (run == 0) {
        return std::nullopt;
    }
    return Cadence{run - 1, CadenceKind::half};
}

}  // namespace

bool usually_follows(const SheetChord& before, const SheetChord& after, const Key& key) {
    return follows(function_of(before, key), function_of(after, key), key);
}

std::vector<Cadence> cadences(std::span<const SheetChord> chords, const Key& key, bool looping) {
    if (chords.size() < 2) {
        return {};
    }
    std::vector<Function> read;
    read.reserve(chords.size());
    for (const SheetChord& chord : chords) {
        read.push_back(function_of(chord, key));
    }
    std::vector<Cadence> found;
    for (std::size_t i = 0; i + 1 < read.size(); ++i) {
        if (const std::optional<CadenceKind> kind = cadence_between(read[i], read[i + 1], key)) {
            found.push_back({i, *kind});
        }
    }
    const std::optional<CadenceKind> across =
        looping ? cadence_between(read.back(), read.front(), key) : std::nullopt;
    if (across) {
        found.push_back({read.size() - 1, *across});
    } else if (const std::optional<Cadence> half = half_cadence(read, key)) {
        found.push_back(*half);
    }
    return found;
}

std::string_view cadence_name(CadenceKind kind) {
    return CADENCE_NAMES[static_cast<std::size_t>(kind)];
}

}  // namespace theory
