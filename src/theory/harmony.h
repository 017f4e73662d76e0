#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "theory/key.h"
#include "theory/sheet_chord.h"

namespace theory {

// What usually comes next. A chord is read by what it does in the key: the degree of its root,
// sharp or flat against the scale, and the family of its quality (major, minor, diminished), as
// analyse in numeral.h reads them. So G, G7, Gsus4 and G7/B all act as V in C, and Dm and Dm7
// as ii: sevenths, added tones and inversions do not change what a chord does. Sus and
// augmented chords count as major, half-diminished and diminished sevenths as diminished. A
// root counts by its pitch, so Fdim in F♯ minor is the vii° E♯dim is.
//
// In a major key (C), the parallel minor's chords count with the key's own on their degree: i
// with I, ii° with ii, iv with IV; but not v with V, which without the leading tone is no
// dominant.
//   I                     → anything
//   ii, ♭II, IV, ♭VI      → V, vii°, I
//   V, vii°               → I, vi (the deceptive move)
//   iii                   → vi, IV
//   vi                    → ii, IV
//   ♭III                  → ♭VI, IV
//   ♭VII                  → I
// In a minor key (Am), read against the natural minor scale, the parallel major's chords count
// with the key's own in the same way: I with i, ii with ii°, IV with iv, and V with v. Its vii°
// is the raised seventh's (G♯dim).
//   i                     → anything
//   ii°, ♭II, iv, VI      → V, vii°, VII, i
//   V, vii°               → i, VI (the deceptive move)
//   III                   → VI, iv
//   VII                   → III, i
// In either:
//   V/x                   → x: the key's own chord on degree x, and in a minor key also the
//                           major V after V/v (B7 → E in Am as well as B7 → Em)
//   any other chord       → the tonic, where any chord can go home
//
// A chord analyse reads as the dominant of another degree (written so, or, outside the key, a
// major triad or dominant seventh a fifth above a diatonic chord) follows the V/x row and no
// other: C7 in C reads V7/IV and goes to F.
[[nodiscard]] bool usually_follows(const SheetChord& before, const SheetChord& after,
                                   const Key& key);

// The cadences a progression makes.
//   authentic: V → I, or vii° → I (V7 and vii°7 count the same; I may be either family: V → i
//              in a minor key, and its major I at the end of a minor piece);
//   plagal:    IV → I or iv → I;
//   deceptive: V → vi in a major key, V → VI in a minor one;
//   half:      the progression ends on V.
// Only a major V counts (v → i in a natural minor key makes none), and only a V that is not the
// dominant of another degree (D7 → G in C is V/V → V, no cadence). Inversions count by
// function, with one exception: a chord with its fifth in the bass (I⁶₄) is passed through, not
// arrived at, so no cadence ends on it (G → C/G is none, C/G → G → C ends on C, and a
// progression that stops on G/D has no half cadence).
enum class CadenceKind { authentic, plagal, deceptive, half };

// The cadence lies under chords `first` and `first + 1`. Across the repeat of a looping
// progression `first` is the last chord, and the chord after it the first one.
struct Cadence {
    std::size_t first;
    CadenceKind kind;
    bool operator==(const Cadence&) const = default;
};

// In order of `first`. A progression of no chord or of one makes none. Each neighbouring pair
// is read in turn; when `looping`, also the last chord with the first, since the progression
// plays again from its start. A half cadence is where the progression stops on V, or on a run
// of V chords (G G7): `first` is the chord before that run and `first + 1` the run's first V;
// nothing when V is all there is. When looping, the last V goes on into the first chord: where
// that makes an authentic or a deceptive cadence across the repeat, it is that instead of a
// half one.
[[nodiscard]] std::vector<Cadence> cadences(std::span<const SheetChord> chords, const Key& key,
                                            bool looping);

// 「完全終止」, 「変格終止」, 「偽終止」, 「半終止」.
[[nodiscard]] std::string_view cadence_name(CadenceKind kind);

}  // namespace theory
