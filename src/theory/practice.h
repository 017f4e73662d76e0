#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "theory/sheet_chord.h"
#include "theory/timeline.h"

namespace theory {

// What a learner is asked to play for one chord: its pitch classes, in any octave, any doubling,
// any order, and the pitch class that belongs in the bass.
using PitchClasses = std::bitset<12>;

struct ChordTarget {
    PitchClasses classes;
    int bass = 0;
    bool operator==(const ChordTarget&) const = default;
};

[[nodiscard]] ChordTarget target_of(const SheetChord& chord);
[[nodiscard]] PitchClasses pitch_classes(std::span<const int> notes);

// The keys down, as notes (0..127).
using HeldKeys = std::bitset<128>;

// What the keys held make of the chord asked for.
enum class Held {
    incomplete,  // not (yet) the chord, and not another chord either
    chord,       // every pitch class of the chord and no other (with the bass lowest, if asked)
    wrong,       // three or more pitch classes that are not the chord
};

// Judges what is held against `target`. With `inversions`, the lowest key must be the target's
// bass too; the right notes over another bass are not the chord yet, nor a wrong one. `before`
// are the pitch classes of the chord played before (none for the first): a learner moving on
// from it holds some of both for a moment, strikes a key of it late, or still holds it whole, and
// none of that is a wrong chord; a key of neither chord is.
[[nodiscard]] Held judge(const HeldKeys& held, const ChordTarget& target, bool inversions,
                         const PitchClasses& before = {});

// How a chord went.
enum class Mark {
    none,    // not judged yet
    good,    // ○: in time, or with no wrong chord on the way
    fair,    // △: early or late, or after a wrong chord
    missed,  // ×: never complete
};

[[nodiscard]] std::string_view mark_text(Mark mark);  // "○", "△", "×", "" for none

// Where a chord played in time must be complete, in milliseconds on its pass: within a quarter
// of its length or 150 ms, whichever is shorter, either side of its start; and by its end at the
// latest.
struct TempoWindow {
    std::int64_t start;
    std::int64_t tolerance;
    std::int64_t end;
    [[nodiscard]] std::int64_t opens() const { return start - tolerance; }
    bool operator==(const TempoWindow&) const = default;
};

inline constexpr std::int64_t MAX_TOLERANCE_MS = 150;

[[nodiscard]] TempoWindow tempo_window(const ChordSpan& span);
// The mark of a chord first complete at `completed` (nothing: never).
[[nodiscard]] Mark tempo_mark(const TempoWindow& window, std::optional<std::int64_t> completed);

// The change that went worst: for times (milliseconds from the chord before to each chord; the
// first has none), the slowest change, as the index of the chord it led to; for marks, the two
// neighbours whose marks are worst together (× counts two, △ one), the first such pair, as the
// index of the second. Nothing when no change was timed, or when every mark is ○.
[[nodiscard]] std::optional<std::size_t> slowest_change(
    std::span<const std::optional<std::int64_t>> change_ms);
[[nodiscard]] std::optional<std::size_t> worst_pair(std::span<const Mark> marks);

}  // namespace theory
