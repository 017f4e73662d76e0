#include "theory/numeral.h"

#include <array>
#include <optional>

#include "theory/chord.h"
#include "theory/key.h"

namespace theory {
namespace {

constexpr std::array<std::string_view, 7> UPPER{"I", "II", "III", "IV", "V", "VI", "VII"};
constexpr std::array<std::string_view, 7> LOWER{"i", "ii", "iii", "iv", "v", "vi", "vii"};

}  // namespace

std::string roman_numeral(std::string_view chord, std::string_view key_text) {
    const std::optional<Key> key = parse_key(key_text);
    if (!key) {
        return {};
    }
    const std::optional<Degree> degree = degree_of(*key, chord_root(chord));
    if (!degree) {
        return {};
    }
    const QualityRule& rule = quality_rule(chord);
    std::string numeral = degree->alteration < 0 ? "♭" : degree->alteration > 0 ? "♯" : "";
    numeral.append((rule.minor_third ? LOWER : UPPER)[degree->index]).append(rule.numeral_suffix);
    return numeral;
}

}  // namespace theory
