/*
 * Builds the list of chords offered for a key. The key text is parsed once, one of three group
 * builders spells its chords from scale letters, and a last pass turns each chord into a symbol
 * and a numeral. The borrowed group reuses the diatonic builder on the parallel key.
 */
#include "theory/palette.h"

#include <array>
#include <optional>

#include "theory/key.h"
#include "theory/numeral.h"

namespace theory {
namespace {

using Qualities = std::array<std::string_view, 7>;

// From degree I of the major scale; the natural minor's are the same from its degree vi.
constexpr Qualities MAJOR_TRIADS{"", "m", "m", "", "", "m", "dim"};
constexpr Qualities MAJOR_SEVENTHS{"maj7", "m7", "m7", "maj7", "7", "m7", "m7b5"};
// Rotates the tables for minor: in Am, degree 0 reads index 5 ("m") and degree 2 reads (5 + 2) % 7
// = 0, the major triad on C.
constexpr std::size_t MINOR_TONIC_IN_MAJOR = 5;

SheetChord chord_on(LetterNote root, std::string_view quality) {
    SheetChord chord;
    chord.root = root;
    chord.quality = std::string(quality);
    chord.reading = Reading::vocabulary;
    return chord;
}

// The key's own seven chords, spelled from its scale.
SheetChords diatonic(const Key& key, PaletteChords kind) {
    const Qualities& qualities = kind == PaletteChords::sevenths ? MAJOR_SEVENTHS : MAJOR_TRIADS;
    const std::size_t first = key.mode() == Mode::minor ? MINOR_TONIC_IN_MAJOR : 0;
    const std::array<LetterNote, 7> roots = scale_letters(key);
    SheetChords chords;
    for (std::size_t degree = 0; degree < 7; ++degree) {
        chords.push_back(chord_on(roots[degree], qualities[(first + degree) % 7]));
    }
    return chords;
}

// The result is dereferenced unchecked, so parse_key must accept the tonic in both modes.
Key parallel(const Key& key) {
    return *parse_key(std::string(key.tonic()) + (key.mode() == Mode::major ? "m" : ""));
}

SheetChords secondary(const Key& key, PaletteChords kind) {
    const std::array<LetterNote, 7> roots = scale_letters(key);
    SheetChords chords;
    for (std::size_t target = 1; target < 7; ++target) {
        if (diminished_triad_on(key, target)) {
            continue;
        }
        // A perfect fifth above: four letters and seven semitones.
        SheetChord chord =
            chord_on(above(roots[target], 4, 7), kind == PaletteChords::sevenths ? "7" : "");
        // Without this mark, G in A minor could read as the key's own VII instead of V/III.
        chord.leads_to = target;
        chords.push_back(std::move(chord));
    }
    return chords;
}

}  // namespace

std::vector<PaletteChord> palette(std::string_view key_text, PaletteGroup group,
                                  PaletteChords kind) {
    const std::optional<Key> key = parse_key(key_text);
    if (!key) {
        return {};
    }
    SheetChords chords = group == PaletteGroup::diatonic   ? diatonic(*key, kind)
                         : group == PaletteGroup::borrowed ? diatonic(parallel(*key), kind)
                                                           : secondary(*key, kind);
    if (group == PaletteGroup::borrowed) {
        // Set here because diatonic() serves both groups; unmarked, A in A minor could read as
        // V/iv.
        for (SheetChord& chord : chords) {
            chord.borrowed = true;
        }
    }
    std::vector<PaletteChord> offered;
    for (const SheetChord& chord : chords) {
        // Read against the key asked for, not the parallel one, so Eb borrowed into C reads ♭III.
        const Numeral read = numeral(chord, *key);
        offered.push_back({chord, symbol(chord), read.text, read.spoken});
    }
    return offered;
}

std::vector<PaletteChord> palette(std::string_view key, PaletteChords kind) {
    return palette(key, PaletteGroup::diatonic, kind);
}

}  // namespace theory
