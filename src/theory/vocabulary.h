#pragma once

#include <array>
#include <span>
#include <string_view>

#include "theory/chord.h"

namespace theory {

// How a chord on a black key spells its root: Db major but C# minor and C# diminished.
enum class Family { major, minor, diminished };

// What a chord is still named by without: the perfect fifth of a chord of four tones or more,
// and also the ninth of an eleventh or a thirteenth. Never the root, never an altered fifth.
enum class MayOmit { nothing, fifth, fifth_and_ninth };

struct ChordQuality {
    std::string_view suffix;  // written after the root, in ASCII: "maj7", "m7b5", "6/9"
    std::span<const int> intervals;
    std::span<const int> degrees;  // each tone's letters above the root's: 2 for any third
    MayOmit may_omit;
    Family family;
};

// The spelling's own shapes are in chord.h; these are the ones only naming knows.
namespace intervals {
inline constexpr std::array<int, 3> augmented{0, 4, 8};
inline constexpr std::array<int, 3> suspended_second{0, 2, 7};
inline constexpr std::array<int, 4> major_sixth{0, 4, 7, 9};
inline constexpr std::array<int, 4> minor_sixth{0, 3, 7, 9};
inline constexpr std::array<int, 5> sixth_ninth{0, 4, 7, 9, 14};
inline constexpr std::array<int, 5> minor_sixth_ninth{0, 3, 7, 9, 14};
inline constexpr std::array<int, 4> minor_major_seventh{0, 3, 7, 11};
inline constexpr std::array<int, 4> seventh_suspended_fourth{0, 5, 7, 10};
inline constexpr std::array<int, 4> seventh_flat_fifth{0, 4, 6, 10};
inline constexpr std::array<int, 4> seventh_sharp_fifth{0, 4, 8, 10};
inline constexpr std::array<int, 4> major_seventh_sharp_fifth{0, 4, 8, 11};
inline constexpr std::array<int, 4> added_ninth{0, 4, 7, 14};
inline constexpr std::array<int, 4> minor_added_ninth{0, 3, 7, 14};
inline constexpr std::array<int, 5> major_ninth{0, 4, 7, 11, 14};
inline constexpr std::array<int, 5> minor_ninth{0, 3, 7, 10, 14};
inline constexpr std::array<int, 5> ninth_suspended_fourth{0, 5, 7, 10, 14};
inline constexpr std::array<int, 5> seventh_flat_ninth{0, 4, 7, 10, 13};
inline constexpr std::array<int, 5> seventh_sharp_ninth{0, 4, 7, 10, 15};
inline constexpr std::array<int, 5> seventh_sharp_fifth_sharp_ninth{0, 4, 8, 10, 15};
inline constexpr std::array<int, 5> seventh_sharp_eleventh{0, 4, 7, 10, 18};
inline constexpr std::array<int, 5> major_seventh_sharp_eleventh{0, 4, 7, 11, 18};
inline constexpr std::array<int, 6> eleventh{0, 4, 7, 10, 14, 17};
inline constexpr std::array<int, 6> minor_eleventh{0, 3, 7, 10, 14, 17};
inline constexpr std::array<int, 6> thirteenth{0, 4, 7, 10, 14, 21};
inline constexpr std::array<int, 6> minor_thirteenth{0, 3, 7, 10, 14, 21};
}  // namespace intervals

// Letters above the root for each tone, in the order of the intervals: a third is 2 whether
// major or minor, the diminished seventh of dim7 is a seventh (6), a sharp ninth a ninth (1).
namespace degrees {
inline constexpr std::array<int, 3> triad{0, 2, 4};
inline constexpr std::array<int, 3> suspended_second{0, 1, 4};
inline constexpr std::array<int, 3> suspended_fourth{0, 3, 4};
inline constexpr std::array<int, 4> sixth{0, 2, 4, 5};
inline constexpr std::array<int, 4> seventh{0, 2, 4, 6};
inline constexpr std::array<int, 4> seventh_suspended_fourth{0, 3, 4, 6};
inline constexpr std::array<int, 4> added_ninth{0, 2, 4, 1};
inline constexpr std::array<int, 5> sixth_ninth{0, 2, 4, 5, 1};
inline constexpr std::array<int, 5> ninth{0, 2, 4, 6, 1};
inline constexpr std::array<int, 5> ninth_suspended_fourth{0, 3, 4, 6, 1};
inline constexpr std::array<int, 5> seventh_eleventh{0, 2, 4, 6, 3};
inline constexpr std::array<int, 6> eleventh{0, 2, 4, 6, 1, 3};
inline constexpr std::array<int, 6> thirteenth{0, 2, 4, 6, 1, 5};
}  // namespace degrees

// Every chord the notes sounding are named by, common ones first: where the same notes make two
// chords on roots other than the lowest note, the earlier names them (Am7/E, not C6/E; Gsus4/D,
// not Csus2/D).
inline constexpr std::array<ChordQuality, 35> VOCABULARY{{
    {"", intervals::major, degrees::triad, MayOmit::nothing, Family::major},
    {"m", intervals::minor, degrees::triad, MayOmit::nothing, Family::minor},
    {"7", intervals::dominant_seventh, degrees::seventh, MayOmit::fifth, Family::major},
    {"m7", intervals::minor_seventh, degrees::seventh, MayOmit::fifth, Family::minor},
    {"maj7", intervals::major_seventh, degrees::seventh, MayOmit::fifth, Family::major},
    {"dim", intervals::diminished, degrees::triad, MayOmit::nothing, Family::diminished},
    {"dim7", intervals::diminished_seventh, degrees::seventh, MayOmit::nothing, Family::diminished},
    {"m7b5", intervals::half_diminished, degrees::seventh, MayOmit::nothing, Family::diminished},
    {"sus4", intervals::suspended_fourth, degrees::suspended_fourth, MayOmit::nothing,
     Family::major},
    {"sus2", intervals::suspended_second, degrees::suspended_second, MayOmit::nothing,
     Family::major},
    {"aug", intervals::augmented, degrees::triad, MayOmit::nothing, Family::major},
    {"6", intervals::major_sixth, degrees::sixth, MayOmit::fifth, Family::major},
    {"m6", intervals::minor_sixth, degrees::sixth, MayOmit::fifth, Family::minor},
    {"9", intervals::dominant_ninth, degrees::ninth, MayOmit::fifth, Family::major},
    {"add9", intervals::added_ninth, degrees::added_ninth, MayOmit::fifth, Family::major},
    {"m9", intervals::minor_ninth, degrees::ninth, MayOmit::fifth, Family::minor},
    {"maj9", intervals::major_ninth, degrees::ninth, MayOmit::fifth, Family::major},
    {"7sus4", intervals::seventh_suspended_fourth, degrees::seventh_suspended_fourth,
     MayOmit::fifth, Family::major},
    {"6/9", intervals::sixth_ninth, degrees::sixth_ninth, MayOmit::fifth, Family::major},
    {"m6/9", intervals::minor_sixth_ninth, degrees::sixth_ninth, MayOmit::fifth, Family::minor},
    {"madd9", intervals::minor_added_ninth, degrees::added_ninth, MayOmit::fifth, Family::minor},
    {"m(maj7)", intervals::minor_major_seventh, degrees::seventh, MayOmit::fifth, Family::minor},
    {"11", intervals::eleventh, degrees::eleventh, MayOmit::fifth_and_ninth, Family::major},
    {"m11", intervals::minor_eleventh, degrees::eleventh, MayOmit::fifth_and_ninth, Family::minor},
    {"13", intervals::thirteenth, degrees::thirteenth, MayOmit::fifth_and_ninth, Family::major},
    {"m13", intervals::minor_thirteenth, degrees::thirteenth, MayOmit::fifth_and_ninth,
     Family::minor},
    {"9sus4", intervals::ninth_suspended_fourth, degrees::ninth_suspended_fourth, MayOmit::fifth,
     Family::major},
    {"7b9", intervals::seventh_flat_ninth, degrees::ninth, MayOmit::fifth, Family::major},
    {"7#9", intervals::seventh_sharp_ninth, degrees::ninth, MayOmit::fifth, Family::major},
    {"7#5", intervals::seventh_sharp_fifth, degrees::seventh, MayOmit::nothing, Family::major},
    {"7b5", intervals::seventh_flat_fifth, degrees::seventh, MayOmit::nothing, Family::major},
    {"maj7#5", intervals::major_seventh_sharp_fifth, degrees::seventh, MayOmit::nothing,
     Family::major},
    {"7#11", intervals::seventh_sharp_eleventh, degrees::seventh_eleventh, MayOmit::fifth,
     Family::major},
    {"maj7#11", intervals::major_seventh_sharp_eleventh, degrees::seventh_eleventh, MayOmit::fifth,
     Family::major},
    {"7#5#9", intervals::seventh_sharp_fifth_sharp_ninth, degrees::ninth, MayOmit::nothing,
     Family::major},
}};

// The quality of that suffix, or nullptr for one the vocabulary does not hold.
[[nodiscard]] const ChordQuality* find_quality(std::string_view suffix);

// Whether a quality may be named without the tone `semitones` above its root.
[[nodiscard]] bool may_leave_out(const ChordQuality& quality, int semitones);

}  // namespace theory
