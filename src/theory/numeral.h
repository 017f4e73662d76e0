#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "theory/key.h"
#include "theory/sheet_chord.h"

namespace theory {

// What a chord is in a key, as the numerals, the palette's advice and the cadences read it.
struct Analysis {
    Degree degree;                // of the root (degree_of in key.h)
    const ChordQuality* quality;  // as it sounds
    bool diatonic;                // every tone it sounds lies on the key's scale
    // The dominant of this degree: written so, or, outside the key and not written as borrowed, a
    // major triad or dominant seventh a fifth above a diatonic chord's root that is neither the
    // tonic nor diminished.
    std::optional<std::size_t> secondary_of;
    std::optional<std::size_t> inversion;  // 0 in root position; nothing over another bass
};

[[nodiscard]] Analysis analyse(const SheetChord& chord, const Key& key);

// Whether the key's own triad on a degree has a minor third, and whether it is diminished.
[[nodiscard]] bool minor_triad_on(const Key& key, std::size_t degree);
[[nodiscard]] bool diminished_triad_on(const Key& key, std::size_t degree);

struct Numeral {
    std::string text;    // "V⁶₅", "♭VII", "V7/V", "IV/5"
    std::string spoken;  // the same with the figures as plain digits: "V65"
    bool operator==(const Numeral&) const = default;
};

// The chord's Roman numeral. The root's degree: on the scale, that degree; off it, by its pitch
// as chromatic chords are written, however it is spelled: a flat above (♭II ♭III ♭VI ♭VII), but
// a sharp for the tritone (♯IV) and for a diminished chord, which leads up (♯v° in C); in a minor
// key the parallel major's third, sixth and seventh read plain under its own minor and
// diminished chords (vii° for G#dim in Am, iii for C#m) and sharp under a major one (♯III).
// Then the case and suffix of its quality as it sounds: lower case with a minor third, "°"
// diminished, "ø7" half-diminished, "+" augmented, otherwise the quality without its "m" (ii7,
// ii9, Isus4, IVmaj7, V13). A dominant of another degree reads "V/x" or "V7/x". In an inversion,
// triads and chords of a seventh take the figures of the bass (I⁶, I⁶₄, V⁶₅, V⁴₃, V⁴₂); any other
// bass follows as its degree (IV/5).
[[nodiscard]] Numeral numeral(const SheetChord& chord, const Key& key);

// A generated symbol's numeral: "ii" for Dm, "V7" for G7, "II9" for Dm9 (a dominant ninth) and
// "V" for G13 (a triad) in C; "III" for C in Am. The empty text for a key text that is not a key
// ("Amin") or a root NOTE_MAP does not know.
[[nodiscard]] std::string roman_numeral(std::string_view chord, std::string_view key);

}  // namespace theory
