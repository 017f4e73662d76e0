#include "theory/numeral.h"

#include <array>

#include "theory/chord.h"

namespace theory {
namespace {

constexpr std::string_view LETTERS = "CDEFGAB";
constexpr std::array<int, 7> MAJOR_SCALE{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> NATURAL_MINOR_SCALE{0, 2, 3, 5, 7, 8, 10};
constexpr std::array<std::string_view, 7> UPPER{"I", "II", "III", "IV", "V", "VI", "VII"};
constexpr std::array<std::string_view, 7> LOWER{"i", "ii", "iii", "iv", "v", "vi", "vii"};

struct Degree {
    std::size_t index;       // 0 for the tonic
    std::string_view alter;  // "♭" or "♯" against the scale's note, or nothing
};

// The degree of a root in the key: its letter's place counted from the tonic's letter, and how
// far it lies from the scale's note on that letter.
std::optional<Degree> degree_of(std::string_view root, std::string_view key) {
    const std::string_view tonic = chord_root(key);
    const std::optional<int> tonic_note = find_root_note(tonic);
    const std::optional<int> root_note = find_root_note(root);
    if (!tonic_note || !root_note) {
        return std::nullopt;
    }
    const bool minor = key.substr(tonic.size()) == "m";
    const auto& scale = minor ? NATURAL_MINOR_SCALE : MAJOR_SCALE;
    const auto steps = (LETTERS.find(root.front()) + 7 - LETTERS.find(tonic.front())) % 7;
    const int scale_note = *tonic_note + scale[steps];
    switch (((*root_note - scale_note) % 12 + 12) % 12) {
        case 0:
            return Degree{steps, ""};
        case 1:
            return Degree{steps, "♯"};
        case 11:
            return Degree{steps, "♭"};
        default:
            return std::nullopt;  // no single accidental apart: not a spelling NOTE_MAP has
    }
}

}  // namespace

std::string roman_numeral(std::string_view chord, std::string_view key) {
    const std::string_view root = chord_root(chord);
    const std::optional<Degree> degree = degree_of(root, key);
    if (!degree) {
        return {};
    }
    // The numeral follows the symbol as written: "Dm9" is a minor chord by name, though the
    // spelling rules sound it as a dominant ninth.
    const std::string_view suffix = chord.substr(root.size());
    std::string numeral(degree->alter);
    if (const std::size_t dim = suffix.find("dim"); dim != std::string_view::npos) {
        numeral.append(LOWER[degree->index]).append("°").append(suffix.substr(dim + 3));
    } else if (suffix.starts_with("m") && !suffix.starts_with("maj")) {
        numeral.append(LOWER[degree->index]).append(suffix.substr(1));
    } else {
        numeral.append(UPPER[degree->index]).append(suffix);
    }
    return numeral;
}

}  // namespace theory
