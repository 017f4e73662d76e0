#include "theory/vocabulary.h"

#include <algorithm>
#include <bit>

namespace theory {
namespace {

constexpr bool has(const ChordQuality& quality, int semitones) {
    return std::ranges::find(quality.intervals, semitones) != quality.intervals.end();
}

constexpr int pitch_set(const ChordQuality& quality) {
    int set = 0;
    for (int step : quality.intervals) {
        set |= 1 << (step % 12);
    }
    return set;
}

constexpr std::size_t place_of(std::string_view suffix) {
    return static_cast<std::size_t>(std::ranges::find(VOCABULARY, suffix, &ChordQuality::suffix) -
                                    VOCABULARY.begin());
}

// Root first, rising, no pitch class twice, and a degree for every tone that lies within a
// double accidental of that degree's note in the root's major scale.
constexpr bool shapes_are_sound() {
    constexpr std::array<int, 7> major_scale{0, 2, 4, 5, 7, 9, 11};
    return std::ranges::all_of(VOCABULARY, [&](const ChordQuality& q) {
        if (q.intervals.size() != q.degrees.size() || q.intervals.front() != 0 ||
            !std::ranges::is_sorted(q.intervals) ||
            std::popcount(static_cast<unsigned>(pitch_set(q))) !=
                static_cast<int>(q.intervals.size())) {
            return false;
        }
        for (std::size_t i = 0; i < q.intervals.size(); ++i) {
            const int off =
                (q.intervals[i] - major_scale[static_cast<std::size_t>(q.degrees[i])] + 18) % 12 -
                6;
            if (off < -2 || off > 2) {
                return false;
            }
        }
        return true;
    });
}

// The fifth only where it is perfect in four tones or more; the ninth only under an eleventh
// or a thirteenth.
constexpr bool omissions_follow_the_rule() {
    return std::ranges::all_of(VOCABULARY, [](const ChordQuality& q) {
        const bool fifth = q.intervals.size() >= 4 && has(q, 7);
        const bool ninth = has(q, 14) && (has(q, 17) || has(q, 21));
        const MayOmit expected = ninth   ? MayOmit::fifth_and_ninth
                                 : fifth ? MayOmit::fifth
                                         : MayOmit::nothing;
        return q.may_omit == expected;
    });
}

constexpr bool families_follow_the_third() {
    return std::ranges::all_of(VOCABULARY, [](const ChordQuality& q) {
        const Family expected = has(q, 3) && has(q, 6) && !has(q, 7) ? Family::diminished
                                : has(q, 3) && has(q, 7)             ? Family::minor
                                                                     : Family::major;
        return q.family == expected;
    });
}

// No two qualities sound the same notes on the same root, so a root and its notes name at most
// one of them.
constexpr bool pitch_sets_differ() {
    for (std::size_t a = 0; a < VOCABULARY.size(); ++a) {
        for (std::size_t b = a + 1; b < VOCABULARY.size(); ++b) {
            if (pitch_set(VOCABULARY[a]) == pitch_set(VOCABULARY[b]) ||
                VOCABULARY[a].suffix == VOCABULARY[b].suffix) {
                return false;
            }
        }
    }
    return true;
}

// Every shape the spelling builds is named by its marker, from the same intervals.
constexpr bool spelling_rules_are_named_alike() {
    return std::ranges::all_of(QUALITY_RULES, [](const QualityRule& rule) {
        const std::size_t place = place_of(rule.marker);
        return place < VOCABULARY.size() &&
               std::ranges::equal(VOCABULARY[place].intervals, rule.intervals);
    });
}

static_assert(shapes_are_sound());
static_assert(omissions_follow_the_rule());
static_assert(families_follow_the_third());
static_assert(pitch_sets_differ());
static_assert(spelling_rules_are_named_alike());
// The order decides inversions that fit two chords: C E G A over E is Am7/E, D G C is Gsus4/D.
static_assert(place_of("m7") < place_of("6") && place_of("sus4") < place_of("sus2"));

}  // namespace

const ChordQuality* find_quality(std::string_view suffix) {
    const std::size_t place = place_of(suffix);
    return place < VOCABULARY.size() ? &VOCABULARY[place] : nullptr;
}

bool may_leave_out(const ChordQuality& quality, int semitones) {
    switch (quality.may_omit) {
        case MayOmit::nothing:
            return false;
        case MayOmit::fifth:
            return semitones == 7;
        case MayOmit::fifth_and_ninth:
            return semitones == 7 || semitones == 14;
    }
    return false;
}

}  // namespace theory
