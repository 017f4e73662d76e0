#pragma once

#include <string>
#include <string_view>

namespace theory {

// What a chord does in a key, as a Roman numeral: its root's degree (see degree_of in key.h),
// "♭" or "♯" before it for a root outside the scale, then the case and suffix of the spelling
// rule the chord sounds by, not of its text: in C, "ii" for Dm, "V7" for G7, "viiø7" for Bm7b5,
// "vii°7" for Bdim7, "Isus4", "II9" for Dm9 (a dominant ninth) and "V" for G13 (a triad); in Am,
// "i", "III" for C and "♯vii°" for G#dim. The empty text for a key text that is not a key
// ("Amin") or a root NOTE_MAP does not know.
[[nodiscard]] std::string roman_numeral(std::string_view chord, std::string_view key);

}  // namespace theory
