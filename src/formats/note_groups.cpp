#include "formats/note_groups.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "theory/chord_text.h"
#include "theory/naming.h"
#include "theory/timeline.h"

namespace formats {

using theory::HALF_BEAT_LENGTHS;
using theory::IdentifiedChord;
using theory::identify_chord;
using theory::read_chord;
using theory::root_letters;
using theory::SheetChord;
using theory::with_bass;
namespace {

// Times past this are read as this, so that no sum or product below overflows.
constexpr std::int64_t LATEST_TICK = std::int64_t{1} << 52;
constexpr std::int64_t MOST_TICKS_PER_BEAT = std::int64_t{1} << 30;
constexpr int NO_NOTE = -1;
// A chord is read from this many groups at the most: an arpeggio of four beats is eight, a bass
// and the chord over four beats four. It bounds the search whatever the notes.
constexpr std::size_t MOST_GROUPS_A_CHORD = 32;

using PitchClasses = std::uint16_t;  // bit k for pitch class k

constexpr PitchClasses class_of(int note) {
    return static_cast<PitchClasses>(1u << (note % 12));
}

// Notes struck together.
struct Group {
    std::int64_t start;         // its first note's
    std::int64_t end;           // where its last note ends
    std::bitset<128> notes;     // which notes, whatever doubled them
    PitchClasses classes;       // their pitch classes
    int lowest;                 // its lowest note
    bool single;                // one note alone
    PitchClasses held_classes;  // notes held under it across a beat, from before
    int held_lowest;            // the lowest of those, or NO_NOTE
};

// The chord as read_chord reads its name, the bass as spelled even where the root table lacks the
// spelling (the B# under C#m(maj7), the Cb under Db7).
std::optional<SheetChord> read_name(const IdentifiedChord& named) {
    std::optional<SheetChord> chord = read_chord(named.name);
    if (!chord && named.root != named.bass) {
        const std::size_t slash = named.name.rfind('/');
        chord = read_chord(std::string_view(named.name).substr(0, slash));
        if (chord) {
            chord = with_bass(std::move(*chord), root_letters(named.name.substr(slash + 1)));
        }
    }
    return chord;
}

// What a set of pitch classes over a bass makes, as the piano tab names it. identify_chord reads
// no more than that from the notes, so each set is named once.
class Names {
public:
    // Whether it names a chord; `complete` asks for one with all its tones.
    [[nodiscard]] bool named(PitchClasses classes, int bass, bool complete = false) {
        std::int8_t& known = named_[key(classes, bass)];
        if (known == UNKNOWN) {
            const std::optional<IdentifiedChord> named = identify(classes, bass);
            known = !named ? NONE : named->tones_left_out ? INCOMPLETE : COMPLETE;
        }
        return known == COMPLETE || (known == INCOMPLETE && !complete);
    }

    [[nodiscard]] const std::optional<SheetChord>& chord(PitchClasses classes, int bass) {
        const auto [at, added] = chords_.try_emplace(key(classes, bass));
        if (added) {
            if (const std::optional<IdentifiedChord> named = identify(classes, bass)) {
                at->second = read_name(*named);
            }
        }
        return at->second;
    }

private:
    static constexpr std::int8_t UNKNOWN = -1;
    static constexpr std::int8_t NONE = 0;
    static constexpr std::int8_t INCOMPLETE = 1;
    static constexpr std::int8_t COMPLETE = 2;

    static std::size_t key(PitchClasses classes, int bass) {
        return static_cast<std::size_t>(classes) * 12 + static_cast<std::size_t>(bass % 12);
    }
    static std::optional<IdentifiedChord> identify(PitchClasses classes, int bass) {
        std::vector<int> notes{48 + bass % 12};  // the bass below the rest
        for (int pitch = 0; pitch < 12; ++pitch) {
            if ((classes & class_of(pitch)) != 0) {
                notes.push_back(60 + pitch);
            }
        }
        return identify_chord(notes);
    }

    std::vector<std::int8_t> named_ = std::vector<std::int8_t>(4096 * 12, UNKNOWN);
    std::unordered_map<std::size_t, std::optional<SheetChord>> chords_;
};

// The notes in order of their starts, each group's notes starting within `together` of the one
// before; with what each holds under it.
std::vector<Group> groups_of(std::span<const PlayedNote> played, std::int64_t ticks_per_beat,
                             std::int64_t together) {
    std::vector<PlayedNote> notes;
    notes.reserve(played.size());
    for (const PlayedNote& note : played) {
        if (note.note >= 0 && note.note <= 127) {
            const std::int64_t start = std::clamp<std::int64_t>(note.start, 0, LATEST_TICK);
            notes.push_back(
                {start, std::clamp<std::int64_t>(note.end, start, LATEST_TICK), note.note});
        }
    }
    std::ranges::sort(notes, {}, [](const PlayedNote& n) { return std::pair(n.start, n.note); });
    std::vector<Group> groups;
    std::array<std::int64_t, 128> latest_end{};  // of each note struck before the group
    latest_end.fill(-1);
    std::size_t i = 0;
    while (i < notes.size()) {
        Group group{notes[i].start, notes[i].end, {}, 0, notes[i].note, true, 0, NO_NOTE};
        std::size_t next = i;
        for (std::int64_t last = notes[i].start;
             next < notes.size() && notes[next].start - last <= together; ++next) {
            last = notes[next].start;
            group.end = std::max(group.end, notes[next].end);
            group.lowest = std::min(group.lowest, notes[next].note);  // the bass may come late
            group.notes.set(static_cast<std::size_t>(notes[next].note));
            group.classes |= class_of(notes[next].note);
        }
        group.single = group.notes.count() == 1;
        for (int below = group.lowest - 1; below >= 0; --below) {
            if (latest_end[static_cast<std::size_t>(below)] >= group.start + ticks_per_beat) {
                group.held_classes |= class_of(below);
                group.held_lowest = below;
            }
        }
        for (; i < next; ++i) {
            std::int64_t& end = latest_end[static_cast<std::size_t>(notes[i].note)];
            end = std::max(end, notes[i].end);
        }
        groups.push_back(group);
    }
    return groups;
}

// One way of reading the groups up to a place: how many groups it leaves unnamed, how many it
// takes as parts of a chord struck whole, how many chords it makes, and where its last chord (or
// unnamed group) starts.
struct Way {
    std::size_t unnamed = std::numeric_limits<std::size_t>::max() / 2;  // none yet; no overflow
    std::size_t parts = 0;
    std::size_t chords = 0;
    std::size_t from = 0;
    bool named = false;

    // Groups read as no chord of their own, whether unnamed or parts, count against a way before
    // the chords it makes: the parts of a chord struck whole are read so only where nothing
    // reads them as chords. Then the fewer chords, then the fewer unnamed.
    [[nodiscard]] auto cost() const { return std::tuple(unnamed + parts, chords, unnamed); }
};

// Calls `take(last, parts)` for every group `last` that can end a chord starting at group `first`,
// with how many groups it takes as parts of a chord struck whole.
template <typename Take>
void chords_from(const std::vector<Group>& groups, std::size_t first, Names& names, Take take) {
    const Group& head = groups[first];
    const std::size_t stop = std::min(groups.size(), first + MOST_GROUPS_A_CHORD);
    if (names.named(head.classes, head.lowest)) {
        // Struck whole; then parts of it above its bass struck again.
        take(first, 0);
        for (std::size_t k = first + 1; k < stop; ++k) {
            const Group& part = groups[k];
            if (names.named(part.classes, part.lowest) || (part.classes & ~head.classes) != 0 ||
                part.lowest <= head.lowest) {
                break;
            }
            take(k, k - first);
        }
        return;
    }
    // Broken into parts: the rest over a bass (one pitch class), or an arpeggio. Parts make a
    // chord only with all its tones, or a few notes of a melody would name one.
    PitchClasses classes = head.classes;
    bool over_bass = std::has_single_bit(head.classes);
    bool arpeggio = head.single;
    std::size_t round = 0;  // an arpeggio's notes, once it goes round again from its lowest
    for (std::size_t k = first + 1; k < stop; ++k) {
        const Group& part = groups[k];
        if (part.lowest < head.lowest) {
            break;
        }
        over_bass = over_bass && (k == first + 1 || part.notes == groups[first + 1].notes);
        if (arpeggio && round == 0 && part.lowest == head.lowest) {
            round = k - first;
        }
        // Rising to a pitch class not yet heard, then round again as before.
        arpeggio = arpeggio && part.single &&
                   (round == 0 ? part.lowest > groups[k - 1].lowest && (classes & part.classes) == 0
                               : part.lowest == groups[k - round].lowest);
        if (!over_bass && !arpeggio) {
            break;
        }
        classes |= part.classes;
        if (names.named(classes, head.lowest, true)) {
            take(k, 0);
        }
    }
}

// The nearest half beat to a tick, half ticks up.
std::int64_t half_beat_at(std::int64_t tick, std::int64_t ticks_per_beat) {
    return (4 * tick + ticks_per_beat) / (2 * ticks_per_beat);
}

}  // namespace

GroupedChords group_chords(std::span<const PlayedNote> notes, std::int64_t ticks_per_beat,
                           std::int64_t together_ticks) {
    const std::int64_t beat = std::clamp<std::int64_t>(ticks_per_beat, 1, MOST_TICKS_PER_BEAT);
    const std::vector<Group> groups =
        groups_of(notes, beat, std::clamp<std::int64_t>(together_ticks, 0, LATEST_TICK));
    Names names;

    // The best reading of the first k groups, for each k, from the best of fewer.
    std::vector<Way> best(groups.size() + 1);
    best[0].unnamed = 0;
    const auto offer = [&](std::size_t to, Way way) {
        Way& known = best[to];
        // Of two as good, the one whose last chord starts later: each chord goes on as long as
        // it can.
        if (way.cost() <= known.cost()) {
            known = way;
        }
    };
    for (std::size_t first = 0; first < groups.size(); ++first) {
        const Way before = best[first];
        offer(first + 1, {before.unnamed + 1, before.parts, before.chords, first, false});
        chords_from(groups, first, names, [&](std::size_t last, std::size_t parts) {
            offer(last + 1, {before.unnamed, before.parts + parts, before.chords + 1, first, true});
        });
    }

    std::vector<Way> taken;  // in order
    for (std::size_t to = groups.size(); to > 0; to = best[to].from) {
        taken.push_back(best[to]);
    }
    std::ranges::reverse(taken);

    struct Placed {
        SheetChord chord;
        std::int64_t start;
        std::int64_t end;
    };
    std::vector<Placed> placed;
    GroupedChords read;
    for (std::size_t t = 0; t < taken.size(); ++t) {
        const std::size_t first = taken[t].from;
        const std::size_t stop = t + 1 < taken.size() ? taken[t + 1].from : groups.size();
        std::int64_t end = 0;
        PitchClasses classes = 0;
        for (std::size_t k = first; k < stop; ++k) {
            end = std::max(end, groups[k].end);
            classes |= groups[k].classes;
        }
        const Group& head = groups[first];
        std::optional<SheetChord> chord;
        if (taken[t].named) {
            chord = names.chord(classes, head.lowest);
        }
        if (!chord) {
            ++read.unnamed;
            if (!placed.empty()) {
                placed.back().end = std::max(placed.back().end, end);
            }
            continue;
        }
        if (head.held_lowest != NO_NOTE) {
            if (const auto& over = names.chord(classes | head.held_classes, head.held_lowest)) {
                chord = over;
            }
        }
        placed.push_back({*chord, head.start, end});
    }

    for (std::size_t i = 0; i < placed.size(); ++i) {
        const std::int64_t from = half_beat_at(placed[i].start, beat);
        const std::int64_t to =
            half_beat_at(i + 1 < placed.size() ? placed[i + 1].start : placed[i].end, beat);
        SheetChord chord = std::move(placed[i].chord);
        chord.half_beats = static_cast<int>(std::clamp<std::int64_t>(
            to - from, HALF_BEAT_LENGTHS.front(), HALF_BEAT_LENGTHS.back()));
        read.chords.push_back(std::move(chord));
    }
    return read;
}

}  // namespace formats
