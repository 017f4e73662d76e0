/*
 * Edits a line of chords by value: each function changes its own copy of the sheet and returns it,
 * so the caller's sheet stays as it was. Writing and inserting give nothing for an edit they
 * refuse, while removing and resizing hand the sheet back unchanged. Transposing works letter by
 * letter: it finds the target key, then passes each root and bass through one respeller, doing so
 * twice when the target key has two names and keeping the better result.
 */
#include "theory/lead_sheet.h"

#include <algorithm>
#include <utility>

#include "theory/key.h"

namespace theory {
namespace {

// A note of one key written at the same place in another: as many letters above the tonic's
// letter, altered alike against the scale's note of that letter. A spelling survives any number
// of moves: Gb in G comes back as Gb, though it sounds the scale's F#.
class Respeller {
public:
    Respeller(const Key& from, const Key& to)
        : from_letters_(scale_letters(from)),
          from_classes_(scale_pitch_classes(from)),
          to_letters_(scale_letters(to)) {}

    [[nodiscard]] LetterNote operator()(LetterNote note) const {
        // The remainder can be negative, hence the second wrap: C in the key of A gives 0 - 5 =
        // -5, so index 2.
        const auto index =
            static_cast<std::size_t>(((note.letter - from_letters_[0].letter) % 7 + 7) % 7);
        int alteration = (pitch_class_of(note) - from_classes_[index] + 12) % 12;
        // Folds the difference to the nearer side: Gb in G gives 6 - 7 + 12 = 11, which becomes
        // -1, a flat.
        if (alteration > 6) {
            alteration -= 12;
        }
        const LetterNote scale_note = to_letters_[index];
        // The sum can pass a single accidental: G# in C, moved to F#, is C# raised once more.
        return {scale_note.letter, scale_note.accidental + alteration};
    }

private:
    std::array<LetterNote, 7> from_letters_;
    std::array<int, 7> from_classes_;
    std::array<LetterNote, 7> to_letters_;
};

struct Written {
    LeadSheet sheet;
    int enharmonic_notes;
};

// Each spelling is counted after its move, so the count describes the new key; a chord with a bass
// can add two.
Written written_in(const Key& from, const Key& to, const SheetChords& chords) {
    const Respeller respell(from, to);
    Written written{{to.name(), chords}, 0};
    const auto count = [&](LetterNote note) {
        written.enharmonic_notes += note_map_root(note) ? 0 : 1;
    };
    for (SheetChord& chord : written.sheet.chords) {
        chord.root = respell(chord.root);
        count(chord.root);
        if (chord.bass) {
            chord.bass = respell(*chord.bass);
            count(*chord.bass);
        }
    }
    return written;
}

}  // namespace

std::optional<LeadSheet> write_chord(LeadSheet sheet, std::size_t at, SheetChord chord) {
    // The first test also keeps at + 1 from overflowing.
    if (at > sheet.chords.size() || std::max(at + 1, sheet.chords.size()) > MAX_CHORDS) {
        return std::nullopt;
    }
    if (at == sheet.chords.size()) {
        sheet.chords.push_back(std::move(chord));
    } else {
        // Must come before the assignment, which overwrites the old length.
        chord.half_beats = sheet.chords[at].half_beats;
        sheet.chords[at] = std::move(chord);
    }
    return sheet;
}

std::optional<LeadSheet> insert_chords(LeadSheet sheet, std::size_t at, const SheetChords& chords) {
    if (at > sheet.chords.size() || sheet.chords.size() + chords.size() > MAX_CHORDS) {
        return std::nullopt;
    }
    sheet.chords.insert(sheet.chords.begin() + static_cast<std::ptrdiff_t>(at), chords.begin(),
                        chords.end());
    return sheet;
}

LeadSheet with_length(LeadSheet sheet, std::size_t at, int half_beats) {
    if (at < sheet.chords.size()) {
        sheet.chords[at].half_beats = half_beats;
    }
    return sheet;
}

LeadSheet remove_chord(LeadSheet sheet, std::size_t at) {
    if (at < sheet.chords.size()) {
        sheet.chords.erase(sheet.chords.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return sheet;
}

LeadSheet transpose(const LeadSheet& sheet, int semitones) {
    const std::optional<Key> from = parse_key(sheet.key);
    if (!from) {
        return sheet;
    }
    // Reducing first keeps the sum small for any int; it may still be negative, which key_names
    // accepts.
    const KeyNames& names = key_names(from->tonic_pitch_class() + semitones % 12, from->mode());
    // Dereferenced unchecked, so each name in the key tables must be one parse_key accepts.
    Written best = written_in(*from, *parse_key(names.name), sheet.chords);
    if (!names.other.empty()) {
        Written other = written_in(*from, *parse_key(names.other), sheet.chords);
        // Strictly fewer, so a tie keeps the first name. C and B in C, up six, need E# in F# but
        // only Gb and F in Gb, so Gb wins.
        if (other.enharmonic_notes < best.enharmonic_notes) {
            best = std::move(other);
        }
    }
    return best.sheet;
}

}  // namespace theory
