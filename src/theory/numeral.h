#pragma once

#include <string>
#include <string_view>

namespace theory {

// What a chord does in a key, as a Roman numeral: its root's degree in the key's scale (the
// major scale, or for a minor key such as "Am" the natural minor), upper case for a major third
// and lower case for a minor or diminished one, "°" for a diminished chord, then the chord's
// extension: "ii" for Dm in C, "V7" for G7, "vii°7" for Bdim7, "Imaj7", "Isus4", "ii9" for Dm9,
// "V13" for G13; in Am, "i", "III" for C and "V7" for E7. A root outside the scale is marked
// flat or sharp against the scale's note of the same letter ("♭VII" for Bb in C). The empty
// text for a key or a root the program does not know.
[[nodiscard]] std::string roman_numeral(std::string_view chord, std::string_view key);

}  // namespace theory
