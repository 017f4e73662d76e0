/*
 * Generates chord progressions from fixed tables, either by mapping a style's numerals onto a
 * key's seven chords or by drawing at random from a pool. Compile-time checks tie the tables
 * together, which lets the generator use some lookups without testing them.
 */
#include "theory/progression.h"

#include <algorithm>

namespace theory {
namespace {

// Searches by the numeral field and gives nullptr for an unknown one, so callers need not compare
// with the table's end.
constexpr const RomanNumeral* find_numeral(std::string_view numeral) {
    const auto* entry = std::ranges::find(ROMAN_MAP, numeral, &RomanNumeral::numeral);
    return entry == ROMAN_MAP.end() ? nullptr : entry;
}

// Every pattern only names numerals the map knows, so no style ever yields an empty chord.
constexpr bool patterns_resolve() {
    return std::ranges::all_of(PROGRESSIONS, [](const Progression& p) {
        return std::ranges::all_of(p.pattern, [](std::string_view n) {
            return std::ranges::count(ROMAN_MAP, n, &RomanNumeral::numeral) == 1;
        });
    });
}
// Exactly one match is required, so a mistyped numeral in a pattern or a duplicate in ROMAN_MAP
// stops the build.
static_assert(patterns_resolve());

constexpr bool every_key_has_extended_chords() {
    return std::ranges::all_of(DIATONIC_CHORDS, [](const DiatonicChords& d) {
        return std::ranges::find(EXTENDED_CHORDS, d.key, &ExtendedChords::key) !=
               EXTENDED_CHORDS.end();
    });
}
static_assert(every_key_has_extended_chords());

// The pool must not be empty, or size() - 1 would wrap around. Chords are drawn independently, so
// repeats can occur, and both bounds of the length are inclusive.
ChordList draw_chords(std::span<const std::string_view> pool, std::mt19937& random) {
    std::uniform_int_distribution<int> count(MIN_RANDOM_CHORDS, MAX_RANDOM_CHORDS);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    ChordList chords(static_cast<std::size_t>(count(random)));
    for (std::string& chord : chords) {
        chord = pool[pick(random)];
    }
    return chords;
}

}  // namespace

// The result views the text that `chords` refers to, so it must not outlive that text.
std::string_view roman_to_chord(std::string_view numeral,
                                std::span<const std::string_view, 7> chords) {
    const RomanNumeral* entry = find_numeral(numeral);
    return entry == nullptr ? std::string_view{} : chords[static_cast<std::size_t>(entry->degree)];
}

ChordList generate_progression(std::string_view key, std::string_view style, std::string_view mode,
                               std::mt19937& random) {
    const auto* diatonic = std::ranges::find(DIATONIC_CHORDS, key, &DiatonicChords::key);
    if (diatonic == DIATONIC_CHORDS.end()) {
        return {};
    }

    if (mode == MODE_FIXED) {
        const auto* progression = std::ranges::find(PROGRESSIONS, style, &Progression::style);
        if (progression == PROGRESSIONS.end()) {
            return {};
        }
        ChordList chords;
        chords.reserve(progression->pattern.size());
        for (std::string_view numeral : progression->pattern) {
            chords.emplace_back(roman_to_chord(numeral, diatonic->chords));
        }
        return chords;
    }

    if (mode == MODE_EXTENDED) {
        // Every key of the diatonic table has an extended row.
        const auto* extended = std::ranges::find(EXTENDED_CHORDS, key, &ExtendedChords::key);
        return draw_chords(extended->chords, random);
    }
    // Any mode text other than the fixed and extended ones ends here, and the style is ignored.
    return draw_chords(diatonic->chords, random);
}

}  // namespace theory
