#include "theory/voicing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <utility>

#include "theory/sheet_chord.h"
#include "theory/vocabulary.h"

namespace theory {
namespace {

// No quality has more than six pitch classes, and a bass off the chord adds one.
constexpr std::size_t MOST_CLASSES = 7;
static_assert(std::ranges::all_of(VOCABULARY, [](const ChordQuality& quality) {
    return quality.intervals.size() + 1 <= MOST_CLASSES;
}));

std::vector<int> sorted(std::span<const int> notes) {
    std::vector<int> copy(notes.begin(), notes.end());
    std::ranges::sort(copy);
    return copy;
}

// The least-cost path through the grid of pairs, one row at a time: a pair is reached from the
// pair before it in either chord or in both. `row` holds one cost for each note of `to`.
std::int64_t movement_of_sorted(std::span<const int> from, std::span<const int> to,
                                std::span<std::int64_t> row) {
    if (from.empty() || to.empty()) {
        return 0;
    }
    const auto distance = [](int a, int b) {
        return std::abs(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
    };
    for (std::size_t j = 0; j < to.size(); ++j) {
        row[j] = distance(from[0], to[j]) + (j == 0 ? 0 : row[j - 1]);
    }
    for (std::size_t i = 1; i < from.size(); ++i) {
        std::int64_t diagonal = row[0];
        row[0] += distance(from[i], to[0]);
        for (std::size_t j = 1; j < to.size(); ++j) {
            const std::int64_t above = row[j];
            row[j] = distance(from[i], to[j]) + std::min({diagonal, above, row[j - 1]});
            diagonal = above;
        }
    }
    return row[to.size() - 1];
}

// Every pitch class has three or four places in 48..84.
constexpr std::size_t MOST_PLACES = 4;
static_assert(HIGHEST_VOICED_NOTE - LOWEST_VOICED_NOTE < 12 * MOST_PLACES);

// The search for the cheapest voicing. Each note of a voicing pairs with at least one note
// before it, so the distance from each placed note to its nearest note before is a lower bound
// on the movement, one part per pitch class; a branch whose bound exceeds the best found so far
// is left. Equal bounds are still searched, so a tie reaches the comparison of voicings.
class Search {
public:
    // With a bass, only voicings with that pitch class lowest are considered.
    Search(std::span<const int> previous, std::span<const int> classes, std::optional<int> bass)
        : previous_(previous), bass_(bass) {
        count_ = classes.size();
        for (std::size_t k = 0; k < count_; ++k) {
            Places& places = places_[k];
            for (int note = LOWEST_VOICED_NOTE + (classes[k] - LOWEST_VOICED_NOTE % 12 + 12) % 12;
                 note <= HIGHEST_VOICED_NOTE; note += 12) {
                places.notes[places.size] = note;
                places.nearest[places.size++] = nearest(note);
            }
            // nearest first, so the first voicing reached is already a good bound
            for (std::size_t a = 1; a < places.size; ++a) {
                for (std::size_t b = a; b > 0 && places.nearest[b] < places.nearest[b - 1]; --b) {
                    std::swap(places.nearest[b], places.nearest[b - 1]);
                    std::swap(places.notes[b], places.notes[b - 1]);
                }
            }
        }
        for (std::size_t k = count_; k-- > 0;) {
            rest_[k] = rest_[k + 1] + places_[k].nearest[0];
        }
    }

    [[nodiscard]] std::vector<int> best() {
        place(0, 0);
        return {best_.begin(), best_.begin() + static_cast<std::ptrdiff_t>(count_)};
    }

private:
    struct Places {
        std::array<int, MOST_PLACES> notes{};
        std::array<std::int64_t, MOST_PLACES> nearest{};
        std::size_t size = 0;
    };

    [[nodiscard]] std::int64_t nearest(int note) const {
        const auto above = std::ranges::lower_bound(previous_, note);
        std::int64_t distance = INT64_MAX;
        if (above != previous_.end()) {
            distance = std::int64_t{*above} - note;
        }
        if (above != previous_.begin()) {
            distance = std::min(distance, std::int64_t{note} - *(above - 1));
        }
        return distance;
    }

    void place(std::size_t k, std::int64_t bound) {
        if (k == count_) {
            consider();
            return;
        }
        const Places& places = places_[k];
        for (std::size_t p = 0; p < places.size; ++p) {
            const std::int64_t reach = bound + places.nearest[p] + rest_[k + 1];
            if (found_ && reach > best_cost_) {
                continue;
            }
            chosen_[k] = places.notes[p];
            place(k + 1, bound + places.nearest[p]);
        }
    }

    void consider() {
        // By insertion: five notes at most (and GCC 12 misreads std::sort's bounds on them).
        std::array<int, MOST_CLASSES> notes = chosen_;
        for (std::size_t a = 1; a < count_; ++a) {
            for (std::size_t b = a; b > 0 && notes[b] < notes[b - 1]; --b) {
                std::swap(notes[b], notes[b - 1]);
            }
        }
        if (bass_ && notes[0] % 12 != *bass_) {
            return;
        }
        const std::span<const int> voicing(notes.data(), count_);
        std::array<std::int64_t, MOST_CLASSES> row{};
        const std::int64_t cost = movement_of_sorted(previous_, voicing, row);
        if (!found_ || cost < best_cost_ ||
            (cost == best_cost_ && std::ranges::lexicographical_compare(
                                       voicing, std::span<const int>(best_.data(), count_)))) {
            found_ = true;
            best_cost_ = cost;
            best_ = notes;
        }
    }

    std::span<const int> previous_;  // ascending, not empty
    std::optional<int> bass_;
    std::size_t count_ = 0;
    std::array<Places, MOST_CLASSES> places_{};
    std::array<std::int64_t, MOST_CLASSES + 1> rest_{};  // the least bound of classes k onward
    std::array<int, MOST_CLASSES> chosen_{};
    std::array<int, MOST_CLASSES> best_{};
    std::int64_t best_cost_ = 0;
    bool found_ = false;
};

// The pitch classes of a chord's notes, each once, in the order they come.
std::size_t classes_of(const SheetChord& chord, std::array<int, MOST_CLASSES>& classes) {
    std::size_t count = 0;
    for (int note : chord_notes(chord)) {
        const int pc = (note % 12 + 12) % 12;
        if (std::find(classes.begin(), classes.begin() + count, pc) == classes.begin() + count) {
            classes[count++] = pc;
        }
    }
    return count;
}

std::optional<int> bass_class(const SheetChord& chord) {
    return chord.bass ? std::optional<int>(pitch_class_of(*chord.bass)) : std::nullopt;
}

std::vector<int> as_spelled_in_range(const SheetChord& chord) {
    std::vector<int> notes = chord_notes(chord);
    if (std::ranges::any_of(notes, [](int note) { return note > HIGHEST_VOICED_NOTE; })) {
        for (int& note : notes) {
            note -= 12;
        }
    }
    if (std::ranges::all_of(notes, [](int note) { return note >= LOWEST_VOICED_NOTE; })) {
        return notes;
    }
    // A wide chord far above its bass fits no octave as a whole: the placement in range nearest
    // its spelling, the bass lowest.
    std::array<int, MOST_CLASSES> classes{};
    const std::size_t count = classes_of(chord, classes);
    const std::vector<int> spelled = sorted(chord_notes(chord));
    return Search(spelled, std::span<const int>(classes.data(), count), bass_class(chord)).best();
}

}  // namespace

std::int64_t voice_movement(std::span<const int> from, std::span<const int> to) {
    const std::vector<int> to_sorted = sorted(to);
    std::vector<std::int64_t> row(to_sorted.size());
    return movement_of_sorted(sorted(from), to_sorted, row);
}

std::vector<int> lead(std::span<const int> from, const SheetChord& chord) {
    if (from.empty()) {
        return as_spelled_in_range(chord);
    }
    const std::vector<int> previous = sorted(from);
    std::array<int, MOST_CLASSES> classes{};
    const std::size_t count = classes_of(chord, classes);
    return Search(previous, std::span<const int>(classes.data(), count), bass_class(chord)).best();
}

std::vector<std::vector<int>> voice(std::span<const SheetChord> chords, Voicing voicing,
                                    std::span<const int> led_from) {
    std::vector<std::vector<int>> voiced;
    voiced.reserve(chords.size());
    for (const SheetChord& chord : chords) {
        if (voicing == Voicing::as_spelled) {
            voiced.push_back(chord_notes(chord));
        } else {
            voiced.push_back(lead(voiced.empty() ? led_from : voiced.back(), chord));
        }
    }
    return voiced;
}

}  // namespace theory
