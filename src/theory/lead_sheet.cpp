#include "theory/lead_sheet.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "theory/key.h"
#include "theory/numeral.h"

namespace theory {
namespace {

using Qualities = std::array<const QualityRule*, 7>;

// From degree I of the major scale; the natural minor's are the same from its degree vi.
constexpr Qualities MAJOR_TRIADS{&spelling_rule(""),   &spelling_rule("m"), &spelling_rule("m"),
                                 &spelling_rule(""),   &spelling_rule(""),  &spelling_rule("m"),
                                 &spelling_rule("dim")};
constexpr Qualities MAJOR_SEVENTHS{
    &spelling_rule("maj7"), &spelling_rule("m7"), &spelling_rule("m7"),  &spelling_rule("maj7"),
    &spelling_rule("7"),    &spelling_rule("m7"), &spelling_rule("m7b5")};
constexpr std::size_t MINOR_TONIC_IN_MAJOR = 5;

// A root of the old key written in the new one, and whether the table made it write the pitch
// by another letter than its degree's.
struct Respelled {
    std::string_view root;
    bool enharmonic;
};

class Respeller {
public:
    Respeller(const Key& from, const Key& to)
        : from_(from),
          roots_(scale_roots(to)),
          letters_(scale_letters(to)),
          classes_(scale_pitch_classes(to)),
          sharps_(signature(to) > 0) {}

    [[nodiscard]] Respelled root_of(std::string_view chord) const {
        const std::string_view root = chord_root(chord);
        // Keys only hold roots of the table, and C stands in for one it does not know.
        const Degree degree = *degree_of(from_, find_root_note(root) ? root : "C");
        const LetterNote note = letters_[degree.index];
        if (degree.alteration == 0) {
            return {roots_[degree.index], !note_map_root(note)};
        }
        if (const auto exact = note_map_root({note.letter, note.accidental + degree.alteration})) {
            return {*exact, false};
        }
        return {pitch_root(classes_[degree.index] + degree.alteration, sharps_), true};
    }

private:
    Key from_;
    std::array<std::string_view, 7> roots_;
    std::array<LetterNote, 7> letters_;
    std::array<int, 7> classes_;
    bool sharps_;
};

struct Written {
    LeadSheet sheet;
    int enharmonic_roots;
};

Written written_in(const Key& from, const Key& to, const ChordList& chords) {
    const Respeller respeller(from, to);
    Written written{{to.name(), {}}, 0};
    written.sheet.chords.reserve(chords.size());
    for (const std::string& chord : chords) {
        const Respelled root = respeller.root_of(chord);
        std::string_view quality = std::string_view(chord).substr(chord_root(chord).size());
        // Text without a root that begins with "#" would join the new root's accidentals; its
        // rule's marker sounds the same.
        if (quality.starts_with('#')) {
            quality = quality_rule(chord).marker;
        }
        written.sheet.chords.push_back(std::string(root.root).append(quality));
        written.enharmonic_roots += root.enharmonic ? 1 : 0;
    }
    return written;
}

}  // namespace

std::optional<LeadSheet> write_chord(LeadSheet sheet, std::size_t at, std::string_view chord) {
    if (at > sheet.chords.size() || std::max(at + 1, sheet.chords.size()) > MAX_CHORDS) {
        return std::nullopt;
    }
    if (at == sheet.chords.size()) {
        sheet.chords.emplace_back(chord);
    } else {
        sheet.chords[at] = chord;
    }
    return sheet;
}

LeadSheet remove_chord(LeadSheet sheet, std::size_t at) {
    if (at < sheet.chords.size()) {
        sheet.chords.erase(sheet.chords.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return sheet;
}

std::vector<PaletteChord> palette(std::string_view key_text, PaletteChords kind) {
    const std::optional<Key> key = parse_key(key_text);
    if (!key) {
        return {};
    }
    const Qualities& qualities = kind == PaletteChords::sevenths ? MAJOR_SEVENTHS : MAJOR_TRIADS;
    const std::size_t first = key->mode() == Mode::minor ? MINOR_TONIC_IN_MAJOR : 0;
    const std::array<std::string_view, 7> roots = scale_roots(*key);
    std::vector<PaletteChord> chords;
    for (std::size_t degree = 0; degree < 7; ++degree) {
        std::string chord =
            std::string(roots[degree]).append(qualities[(first + degree) % 7]->marker);
        std::string numeral = roman_numeral(chord, key_text);
        chords.push_back({std::move(chord), std::move(numeral)});
    }
    return chords;
}

LeadSheet transpose(const LeadSheet& sheet, int semitones) {
    const std::optional<Key> from = parse_key(sheet.key);
    if (!from) {
        return sheet;
    }
    const KeyNames& names = key_names(from->tonic_pitch_class() + semitones % 12, from->mode());
    Written best = written_in(*from, *parse_key(names.name), sheet.chords);
    if (!names.other.empty()) {
        Written other = written_in(*from, *parse_key(names.other), sheet.chords);
        if (other.enharmonic_roots < best.enharmonic_roots) {
            best = std::move(other);
        }
    }
    return best.sheet;
}

}  // namespace theory
