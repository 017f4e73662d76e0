// A lead sheet from any bytes: four bytes of semitones (any int), one of a cursor, then lines of
// text, the first the key and the rest chords. Palettes exist only for keys and sound their
// scale; numerals need a key; transposition keeps a non-key sheet, moves the key's tonic and
// every chord's sound by the semitones, writes only roots of the table, keeps the numeral of a
// root on the scale, stays put by an octave and, with every root on the scale, comes back by
// the opposite move; writing and removing keep the sheet within 32 chords; every smooth voicing
// lies in 48..84 with the chord's pitch classes once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "theory/chord.h"
#include "theory/key.h"
#include "theory/lead_sheet.h"
#include "theory/numeral.h"
#include "theory/voicing.h"

namespace {

std::set<int> classes_of(std::span<const int> notes, int shift = 0) {
    std::set<int> classes;
    for (int note : notes) {
        classes.insert(((note + shift) % 12 + 12) % 12);
    }
    return classes;
}

void check_palette(const std::string& key_text) {
    const std::optional<theory::Key> key = theory::parse_key(key_text);
    for (auto kind : {theory::PaletteChords::triads, theory::PaletteChords::sevenths}) {
        const auto palette = theory::palette(key_text, kind);
        FUZZ_CHECK(palette.empty() == !key);
        if (!key) {
            continue;
        }
        FUZZ_CHECK(palette.size() == 7);
        const auto scale = theory::scale_pitch_classes(*key);
        for (std::size_t degree = 0; degree < palette.size(); ++degree) {
            std::set<int> stacked;
            for (std::size_t third = 0; third < (kind == theory::PaletteChords::triads ? 3u : 4u);
                 ++third) {
                stacked.insert(scale[(degree + 2 * third) % 7]);
            }
            FUZZ_CHECK(classes_of(theory::chord_to_notes(palette[degree].chord)) == stacked);
            FUZZ_CHECK(palette[degree].numeral ==
                       theory::roman_numeral(palette[degree].chord, key_text));
        }
    }
}

void check_transposition(const theory::LeadSheet& sheet, int semitones) {
    const theory::LeadSheet moved = theory::transpose(sheet, semitones);
    const std::optional<theory::Key> key = theory::parse_key(sheet.key);
    if (!key) {
        FUZZ_CHECK(moved == sheet);
        return;
    }
    const int shift = semitones % 12;
    const std::optional<theory::Key> moved_key = theory::parse_key(moved.key);
    FUZZ_CHECK(moved_key && moved_key->mode() == key->mode());
    FUZZ_CHECK(moved_key->tonic_pitch_class() ==
               ((key->tonic_pitch_class() + shift) % 12 + 12) % 12);
    FUZZ_CHECK(std::abs(theory::signature(*moved_key)) <= 6);
    FUZZ_CHECK(moved.chords.size() == sheet.chords.size());
    for (std::size_t k = 0; k < sheet.chords.size(); ++k) {
        const std::string& before = sheet.chords[k];
        const std::string& after = moved.chords[k];
        FUZZ_CHECK(theory::find_root_note(theory::chord_root(after)).has_value());
        FUZZ_CHECK(classes_of(theory::chord_to_notes(after)) ==
                   classes_of(theory::chord_to_notes(before), shift));
        const std::optional<theory::Degree> degree =
            theory::degree_of(*key, theory::chord_root(before));
        if (degree && degree->alteration == 0) {
            FUZZ_CHECK(theory::roman_numeral(after, moved.key) ==
                       theory::roman_numeral(before, sheet.key));
        }
    }
    // once moved, a sheet stays put by an octave; with every root on the scale it also moves
    // back and forth unchanged (a chromatic root the table cannot spell by its letter is
    // written by its pitch, and so reads as another degree on the way back)
    FUZZ_CHECK(theory::transpose(moved, 12) == moved);
    const bool on_the_scale = std::ranges::all_of(sheet.chords, [&](const std::string& chord) {
        const std::optional<theory::Degree> degree =
            theory::degree_of(*key, theory::chord_root(chord));
        return degree && degree->alteration == 0;
    });
    if (on_the_scale) {
        FUZZ_CHECK(theory::transpose(theory::transpose(moved, -shift), shift) == moved);
    }
}

void check_editing(const theory::LeadSheet& sheet, std::size_t at) {
    const std::optional<theory::LeadSheet> written = theory::write_chord(sheet, at, "G7");
    if (at <= sheet.chords.size() && std::max(at + 1, sheet.chords.size()) <= theory::MAX_CHORDS) {
        FUZZ_CHECK(written && written->key == sheet.key);
        FUZZ_CHECK(written->chords.size() == std::max(at + 1, sheet.chords.size()));
        FUZZ_CHECK(written->chords[at] == "G7");
    } else {
        FUZZ_CHECK(!written);
    }
    const theory::LeadSheet removed = theory::remove_chord(sheet, at);
    FUZZ_CHECK(removed.chords.size() == sheet.chords.size() - (at < sheet.chords.size() ? 1 : 0));
}

void check_voicing(const theory::ChordList& chords, std::span<const int> led_from) {
    const auto voiced = theory::voice(chords, theory::Voicing::smooth, led_from);
    FUZZ_CHECK(voiced.size() == chords.size());
    for (std::size_t k = 0; k < chords.size(); ++k) {
        const std::vector<int>& notes = voiced[k];
        FUZZ_CHECK(std::ranges::all_of(notes, [](int n) { return n >= 48 && n <= 84; }));
        FUZZ_CHECK(std::ranges::is_sorted(notes));
        FUZZ_CHECK(classes_of(notes) == classes_of(theory::chord_to_notes(chords[k])));
        if (k > 0 || !led_from.empty()) {
            FUZZ_CHECK(classes_of(notes).size() == notes.size());
        }
    }
    FUZZ_CHECK(theory::voice(chords, theory::Voicing::as_spelled, led_from).size() ==
               chords.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    int semitones = 0;
    std::memcpy(&semitones, data, sizeof semitones);
    const std::size_t at = data[4];
    const std::string_view text(reinterpret_cast<const char*>(data) + 5, size - 5);

    theory::LeadSheet sheet;
    std::size_t start = 0;
    for (bool first = true; start <= text.size() && sheet.chords.size() < 40; first = false) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line(text.substr(start, end - start));
        if (first) {
            sheet.key = line;
        } else {
            sheet.chords.push_back(line);
        }
        start = end + 1;
    }

    check_palette(sheet.key);
    for (const std::string& chord : sheet.chords) {
        FUZZ_CHECK(!theory::parse_key(sheet.key) ||
                   theory::roman_numeral(chord, sheet.key).empty() ==
                       !theory::find_root_note(theory::chord_root(chord)));
    }
    check_transposition(sheet, semitones);
    check_editing(sheet, at);
    const std::vector<int> led_from{semitones % 128, 60 + semitones % 24};
    check_voicing(sheet.chords,
                  (semitones & 1) != 0 ? std::span<const int>(led_from) : std::span<const int>());
    return 0;
}
