#include "theory/chord.h"

#include <algorithm>

namespace theory {
namespace {

constexpr bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr std::string_view root_of(std::string_view chord) {
    if (chord.empty() || !is_ascii_letter(chord.front())) {
        return {};
    }
    std::size_t end = 1;
    while (end < chord.size() && (chord[end] == '#' || chord[end] == 'b')) {
        ++end;
    }
    return chord.substr(0, end);
}

constexpr bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

constexpr bool holds(const QualityRule& rule, std::string_view suffix) {
    switch (rule.test) {
        case Test::contains:
            return contains(suffix, rule.marker) &&
                   (rule.unless.empty() || !contains(suffix, rule.unless));
        case Test::begins_with:
            return suffix.starts_with(rule.marker);
        case Test::always:
            return true;
    }
    return true;
}

constexpr std::span<const int> intervals_of(std::string_view suffix) {
    for (const QualityRule& rule : QUALITY_RULES) {
        if (holds(rule, suffix)) {
            return rule.intervals;
        }
    }
    return intervals::major;  // unreachable: the last rule always holds
}

static_assert(root_of("Bbmaj7") == "Bb" && root_of("F#dim7") == "F#" && root_of("Dm7") == "D");
static_assert(root_of("#") == "" && root_of("") == "");
static_assert(intervals_of("dim7")[3] == 9 && intervals_of("m9").size() == 5);
static_assert(QUALITY_RULES.back().test == Test::always);

}  // namespace

std::optional<int> find_root_note(std::string_view root) {
    const auto* entry = std::ranges::find(NOTE_MAP, root, &RootNote::root);
    return entry == NOTE_MAP.end() ? std::nullopt : std::optional<int>(entry->note);
}

int root_note(std::string_view root) {
    return find_root_note(root).value_or(DEFAULT_ROOT_NOTE);
}

std::string_view chord_root(std::string_view chord) {
    return root_of(chord);
}

std::vector<int> chord_to_notes(std::string_view chord) {
    const std::string_view root = root_of(chord);
    const int base = root_note(root);
    const std::span<const int> steps = intervals_of(chord.substr(root.size()));

    std::vector<int> notes;
    notes.reserve(steps.size());
    for (int step : steps) {
        notes.push_back(base + step);
    }
    return notes;
}

}  // namespace theory
