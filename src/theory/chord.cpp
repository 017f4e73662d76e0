/*
 * Turns a chord name into note numbers. The leading letter and its accidentals form the root,
 * looked up in NOTE_MAP; what follows is the suffix, which picks the first entry of QUALITY_RULES
 * that holds, and that rule's intervals are added to the root's note. As the first match wins, the
 * table's order matters, and the assertions check it at compile time.
 */
#include "theory/chord.h"

#include <algorithm>

namespace theory {
namespace {

constexpr bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Text that does not begin with an ASCII letter has an empty root, which leaves all of it as the
// suffix.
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
            // An empty unless must be tested for: every string contains the empty one, so the rule
            // would never hold.
            return contains(suffix, rule.marker) &&
                   (rule.unless.empty() || !contains(suffix, rule.unless));
        case Test::begins_with:
            return suffix.starts_with(rule.marker);
        case Test::always:
            return true;
    }
    return true;
}

constexpr const QualityRule& rule_of(std::string_view suffix) {
    for (const QualityRule& rule : QUALITY_RULES) {
        if (holds(rule, suffix)) {
            return rule;
        }
    }
    return QUALITY_RULES.back();  // unreachable: the last rule always holds
}

consteval std::size_t position_of(std::string_view name) {
    // The distance between pointers is an index only if the rule is an element of QUALITY_RULES,
    // not a copy.
    return static_cast<std::size_t>(&spelling_rule(name) - QUALITY_RULES.data());
}

// A rule hidden behind an earlier one whose marker it contains could never be chosen.
constexpr bool every_marker_finds_its_own_rule() {
    return std::ranges::all_of(QUALITY_RULES, [](const QualityRule& rule) {
        return &rule_of(rule.marker) == &rule &&
               std::ranges::count(QUALITY_RULES, rule.marker, &QualityRule::marker) == 1;
    });
}

static_assert(root_of("Bbmaj7") == "Bb" && root_of("F#dim7") == "F#" && root_of("Dm7") == "D");
static_assert(root_of("#") == "" && root_of("") == "");
static_assert(every_marker_finds_its_own_rule());
// Both "dim7" and "m7b5" contain "m7", so a search for "m7" placed ahead of them would catch them.
static_assert(position_of("dim7") < position_of("m7b5") && position_of("m7b5") < position_of("m7"));
static_assert(rule_of("dim7").intervals[3] == 9 && rule_of("m7b5").intervals[3] == 10);
static_assert(rule_of("m9").marker == "9" && rule_of("maj7").marker == "maj7");
static_assert(QUALITY_RULES.back().test == Test::always);

}  // namespace

std::optional<int> find_root_note(std::string_view root) {
    const auto* entry = std::ranges::find(NOTE_MAP, root, &RootNote::root);
    return entry == NOTE_MAP.end() ? std::nullopt : std::optional<int>(entry->note);
}

int root_note(std::string_view root) {
    // An unknown root falls back to the default note instead of failing, so chord_to_notes has a
    // base for any text.
    return find_root_note(root).value_or(DEFAULT_ROOT_NOTE);
}

std::string_view chord_root(std::string_view chord) {
    return root_of(chord);
}

const QualityRule& quality_rule(std::string_view chord) {
    return rule_of(chord.substr(root_of(chord).size()));
}

// For "F#dim7" the root is "F#" and the suffix "dim7", whose fourth interval is 9, so the fourth
// note is base + 9.
std::vector<int> chord_to_notes(std::string_view chord) {
    const int base = root_note(root_of(chord));
    const std::span<const int> steps = quality_rule(chord).intervals;

    std::vector<int> notes;
    notes.reserve(steps.size());
    for (int step : steps) {
        notes.push_back(base + step);
    }
    return notes;
}

}  // namespace theory
