/*
 * Compares held keys with a chord and grades how a run of chords went. Chords and keys are both
 * reduced to pitch classes, which judge() compares as bit sets. Timing goes from a chord's span
 * through tempo_window() to tempo_mark(), and the last two functions pick the change most in need
 * of work.
 */
#include "theory/practice.h"

#include <algorithm>

namespace theory {

PitchClasses pitch_classes(std::span<const int> notes) {
    PitchClasses classes;
    for (const int note : notes) {
        // The second modulo handles notes below zero, whose remainder is negative in C++: -1 gives
        // -1, then 11.
        classes.set(static_cast<std::size_t>(((note % 12) + 12) % 12));
    }
    return classes;
}

ChordTarget target_of(const SheetChord& chord) {
    // Spelled, the bass (or the root) comes first, whatever the voicing does above it.
    const std::vector<int> notes = chord_notes(chord);
    return {pitch_classes(notes), notes.empty() ? 0 : ((notes.front() % 12) + 12) % 12};
}

namespace {

// The lowest key is kept as a pitch class, to compare with ChordTarget::bass; -1 means no key is
// down.
struct KeysRead {
    PitchClasses classes;
    int lowest = -1;
};

KeysRead read(const HeldKeys& keys) {
    KeysRead reading;
    for (std::size_t note = 0; note < keys.size(); ++note) {
        if (keys.test(note)) {
            reading.classes.set(note % 12);
            if (reading.lowest < 0) {
                reading.lowest = static_cast<int>(note % 12);
            }
        }
    }
    return reading;
}

}  // namespace

Held judge(const HeldKeys& held, const ChordTarget& target, bool inversions,
           const PitchClasses& before) {
    const KeysRead all = read(held);
    if (all.classes == target.classes) {
        // Over another bass it is not played yet: keys come down one by one, and a hand moving
        // on before the other passes through the right notes over the wrong bass.
        return !inversions || all.lowest == target.bass ? Held::chord : Held::incomplete;
    }
    if (all.classes.count() < 3) {
        return Held::incomplete;
    }
    // Moving from C E G to F A C, holding C E F A is still incomplete, since each class belongs to
    // one of the chords; adding D makes it wrong.
    return (all.classes & ~(target.classes | before)).any() ? Held::wrong : Held::incomplete;
}

std::string_view mark_text(Mark mark) {
    switch (mark) {
        case Mark::good:
            return "○";
        case Mark::fair:
            return "△";
        case Mark::missed:
            return "×";
        case Mark::none:
            break;
    }
    return "";
}

TempoWindow tempo_window(const ChordSpan& span) {
    const std::int64_t length = span.end_ms - span.start_ms;
    return {span.start_ms, std::min(length / 4, MAX_TOLERANCE_MS), span.end_ms};
}

// With start 1000, tolerance 150 and end 2000, 850 to 1150 is good, 700 or 1151 is fair, and 2000
// is already missed.
Mark tempo_mark(const TempoWindow& window, std::optional<std::int64_t> completed) {
    if (!completed || *completed >= window.end) {
        return Mark::missed;
    }
    const std::int64_t off = *completed - window.start;
    return off >= -window.tolerance && off <= window.tolerance ? Mark::good : Mark::fair;
}

std::optional<std::size_t> slowest_change(std::span<const std::optional<std::int64_t>> change_ms) {
    std::optional<std::size_t> slowest;
    for (std::size_t i = 1; i < change_ms.size(); ++i) {
        // Untimed changes are skipped, and the strict comparison keeps the earlier of two equal
        // times.
        if (change_ms[i] && (!slowest || *change_ms[i] > *change_ms[*slowest])) {
            slowest = i;
        }
    }
    return slowest;
}

std::optional<std::size_t> worst_pair(std::span<const Mark> marks) {
    const auto badness = [](Mark mark) {
        return mark == Mark::missed ? 2 : mark == Mark::fair ? 1 : 0;
    };
    std::optional<std::size_t> worst;
    int worst_badness = 0;
    for (std::size_t i = 1; i < marks.size(); ++i) {
        // For ○ △ × △ the sums are 1, 3 and 3, so the result is 2. Starting from 0 with a strict
        // comparison leaves all-good marks without a result.
        if (const int bad = badness(marks[i - 1]) + badness(marks[i]); bad > worst_badness) {
            worst = i;
            worst_badness = bad;
        }
    }
    return worst;
}

}  // namespace theory
