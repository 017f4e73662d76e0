// A lead sheet from any bytes: four bytes of semitones (any int), one of a cursor, then lines of
// text, the first the key and the rest chords, each written as the generator writes it and also
// typed; the lines after the key are pasted as well. Checked:
// - typing never fails loudly: a chord read_chord accepts writes a symbol that reads back as the
//   same chord, sounds notes within 0..127 with its bass lowest, has a numeral in any key, and
//   each of its inversions is found again;
// - pasting stays within the chords asked for: either every chord, or the first unknown symbol
//   (a word of the text without a separator), or too long, never two of them, and the same with
//   a larger limit unless the limit was what stopped it;
// - palettes exist only for keys: the diatonic and borrowed chords sound the stacked thirds of
//   the key's and of the parallel key's scale, the secondary ones a perfect fifth above their
//   target, and each offers the numeral the line would read;
// - transposition leaves a non-key sheet alone, moves the tonic and every chord's sound by the
//   semitones, keeps every numeral, writes only roots of the table, stays put by an octave, and
//   comes back after twelve steps of a semitone or by the opposite move;
// - writing and inserting never make a sheet longer than 32 chords, and removing takes one;
// - every smooth voicing lies in 48..84, each pitch class once, a slash chord's bass lowest.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "theory/chord_text.h"
#include "theory/key.h"
#include "theory/lead_sheet.h"
#include "theory/numeral.h"
#include "theory/palette.h"
#include "theory/sheet_chord.h"
#include "theory/voicing.h"

namespace {

int mod12(int value) {
    return (value % 12 + 12) % 12;
}

// The pitch classes a chord sounds, lowest first, moved by `shift`.
std::vector<int> sound_of(const theory::SheetChord& chord, int shift = 0) {
    std::vector<int> classes;
    for (int note : theory::chord_notes(chord)) {
        classes.push_back(mod12(note + shift));
    }
    return classes;
}

std::set<int> classes_of(std::span<const int> notes) {
    std::set<int> classes;
    for (int note : notes) {
        classes.insert(mod12(note));
    }
    return classes;
}

void check_typed(const theory::SheetChord& chord, const std::optional<theory::Key>& key) {
    FUZZ_CHECK(chord.reading == theory::Reading::vocabulary);
    FUZZ_CHECK(theory::read_chord(theory::symbol(chord)) == chord);
    const std::vector<int> notes = theory::chord_notes(chord);
    FUZZ_CHECK(notes.size() >= 3);
    FUZZ_CHECK(std::ranges::all_of(notes, [](int note) { return note >= 0 && note <= 127; }));
    if (chord.bass) {
        FUZZ_CHECK(mod12(notes[0]) == theory::pitch_class_of(*chord.bass));
        FUZZ_CHECK(std::ranges::all_of(notes.begin() + 1, notes.end(),
                                       [&](int note) { return note > notes[0]; }));
    }
    if (key) {
        const theory::Numeral read = theory::numeral(chord, *key);
        FUZZ_CHECK(!read.text.empty() && !read.spoken.empty());
    }
    for (std::size_t k = 0; k < theory::inversion_count(chord); ++k) {
        FUZZ_CHECK(theory::inversion_of(theory::inverted(chord, k)) == k);
    }
}

bool separates(std::string_view word) {
    return word.find_first_of(" \t\r\n\v\f,|") != std::string_view::npos ||
           word.find("->") != std::string_view::npos || word.find("→") != std::string_view::npos;
}

theory::ChordText check_pasted(std::string_view text, std::size_t most) {
    const theory::ChordText read = theory::read_chord_text(text, most);
    FUZZ_CHECK(read.chords.size() <= most);
    FUZZ_CHECK(!(read.unknown && read.too_long));
    FUZZ_CHECK(!read.too_long || read.chords.empty());
    if (read.unknown) {
        FUZZ_CHECK(read.chords.empty());
        FUZZ_CHECK(!read.unknown->empty() && !separates(*read.unknown));
        FUZZ_CHECK(text.find(*read.unknown) != std::string_view::npos);
        FUZZ_CHECK(!theory::read_chord(*read.unknown));
    }
    for (const theory::SheetChord& chord : read.chords) {
        FUZZ_CHECK(theory::read_chord(theory::symbol(chord)) == chord);
    }
    // a larger limit reads the same, unless the limit was what stopped it
    const theory::ChordText more = theory::read_chord_text(text, most + 8);
    if (!read.too_long) {
        FUZZ_CHECK(more.chords == read.chords && more.unknown == read.unknown && !more.too_long);
    } else {
        FUZZ_CHECK(more.too_long || more.unknown || more.chords.size() > most);
    }
    return read;
}

std::set<int> stacked_thirds(const theory::Key& key, std::size_t degree, std::size_t tones) {
    const std::array<int, 7> scale = theory::scale_pitch_classes(key);
    std::set<int> stacked;
    for (std::size_t third = 0; third < tones; ++third) {
        stacked.insert(scale[(degree + 2 * third) % 7]);
    }
    return stacked;
}

void check_palette(const std::string& key_text) {
    using theory::PaletteGroup;
    const std::optional<theory::Key> key = theory::parse_key(key_text);
    for (auto kind : {theory::PaletteChords::triads, theory::PaletteChords::sevenths}) {
        const std::size_t tones = kind == theory::PaletteChords::triads ? 3 : 4;
        for (auto group :
             {PaletteGroup::diatonic, PaletteGroup::borrowed, PaletteGroup::secondary}) {
            const auto chords = theory::palette(key_text, group, kind);
            FUZZ_CHECK(chords.empty() == !key);
            if (!key) {
                continue;
            }
            FUZZ_CHECK(chords.size() == (group == PaletteGroup::secondary ? 5u : 7u));
            const theory::Key parallel = *theory::parse_key(
                std::string(key->tonic()) + (key->mode() == theory::Mode::major ? "m" : ""));
            for (std::size_t k = 0; k < chords.size(); ++k) {
                const theory::PaletteChord& offered = chords[k];
                const std::vector<int> sound = sound_of(offered.chord);
                if (group == PaletteGroup::secondary) {
                    const std::size_t target = offered.chord.leads_to.value_or(0);
                    FUZZ_CHECK(target > 0 && !theory::diminished_triad_on(*key, target));
                    FUZZ_CHECK(sound[0] == mod12(theory::scale_pitch_classes(*key)[target] + 7));
                    FUZZ_CHECK(classes_of(sound).size() == tones);
                } else {
                    const theory::Key& scale = group == PaletteGroup::diatonic ? *key : parallel;
                    FUZZ_CHECK(classes_of(sound) == stacked_thirds(scale, k, tones));
                }
                const theory::Numeral read = theory::numeral(offered.chord, *key);
                FUZZ_CHECK(!read.text.empty() && offered.numeral == read.text &&
                           offered.spoken_numeral == read.spoken);
                const std::optional<theory::SheetChord> typed = theory::read_chord(offered.symbol);
                FUZZ_CHECK(typed && sound_of(*typed) == sound);
            }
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
    FUZZ_CHECK(moved_key->tonic_pitch_class() == mod12(key->tonic_pitch_class() + shift));
    FUZZ_CHECK(std::abs(theory::signature(*moved_key)) <= 6);
    FUZZ_CHECK(moved.chords.size() == sheet.chords.size());
    for (std::size_t k = 0; k < sheet.chords.size(); ++k) {
        const theory::SheetChord& before = sheet.chords[k];
        const theory::SheetChord& after = moved.chords[k];
        FUZZ_CHECK(after.quality == before.quality && after.reading == before.reading &&
                   after.leads_to == before.leads_to && after.borrowed == before.borrowed);
        FUZZ_CHECK(theory::find_root_note(theory::table_root(after.root)));
        FUZZ_CHECK(!after.bass || theory::find_root_note(theory::table_root(*after.bass)));
        FUZZ_CHECK(sound_of(after) == sound_of(before, shift));
        FUZZ_CHECK(theory::numeral(after, *moved_key) == theory::numeral(before, *key));
        if (after.reading == theory::Reading::vocabulary) {
            const std::optional<theory::SheetChord> typed =
                theory::read_chord(theory::symbol(after));
            FUZZ_CHECK(typed && sound_of(*typed) == sound_of(after));
        }
    }
    // once moved, a sheet stays put by an octave, comes back after twelve steps of a semitone
    // either way, and moves back and forth unchanged
    FUZZ_CHECK(theory::transpose(moved, 12) == moved);
    const int step = semitones < 0 ? -1 : 1;
    theory::LeadSheet walked = moved;
    for (int steps = 0; steps < 12; ++steps) {
        walked = theory::transpose(walked, step);
    }
    FUZZ_CHECK(walked == moved);
    FUZZ_CHECK(theory::transpose(theory::transpose(moved, -shift), shift) == moved);
}

void check_editing(const theory::LeadSheet& sheet, std::size_t at,
                   const theory::SheetChords& pasted) {
    const theory::SheetChord g7 = *theory::read_chord("G7");
    const std::optional<theory::LeadSheet> written = theory::write_chord(sheet, at, g7);
    if (at <= sheet.chords.size() && std::max(at + 1, sheet.chords.size()) <= theory::MAX_CHORDS) {
        FUZZ_CHECK(written && written->key == sheet.key);
        FUZZ_CHECK(written->chords.size() == std::max(at + 1, sheet.chords.size()));
        FUZZ_CHECK(written->chords[at] == g7);
    } else {
        FUZZ_CHECK(!written);
    }
    const std::optional<theory::LeadSheet> inserted = theory::insert_chords(sheet, at, pasted);
    if (at <= sheet.chords.size() && sheet.chords.size() + pasted.size() <= theory::MAX_CHORDS) {
        FUZZ_CHECK(inserted && inserted->key == sheet.key);
        FUZZ_CHECK(inserted->chords.size() == sheet.chords.size() + pasted.size());
        const auto start = inserted->chords.begin() + static_cast<std::ptrdiff_t>(at);
        FUZZ_CHECK(std::equal(pasted.begin(), pasted.end(), start));
        FUZZ_CHECK(std::equal(inserted->chords.begin(), start, sheet.chords.begin()));
        FUZZ_CHECK(std::equal(start + static_cast<std::ptrdiff_t>(pasted.size()),
                              inserted->chords.end(),
                              sheet.chords.begin() + static_cast<std::ptrdiff_t>(at)));
    } else {
        FUZZ_CHECK(!inserted);
    }
    const theory::LeadSheet removed = theory::remove_chord(sheet, at);
    FUZZ_CHECK(removed.chords.size() == sheet.chords.size() - (at < sheet.chords.size() ? 1 : 0));
}

void check_voicing(const theory::SheetChords& chords, std::span<const int> led_from) {
    const auto voiced = theory::voice(chords, theory::Voicing::smooth, led_from);
    FUZZ_CHECK(voiced.size() == chords.size());
    for (std::size_t k = 0; k < chords.size(); ++k) {
        const std::vector<int>& notes = voiced[k];
        FUZZ_CHECK(std::ranges::all_of(notes, [](int n) {
            return n >= theory::LOWEST_VOICED_NOTE && n <= theory::HIGHEST_VOICED_NOTE;
        }));
        FUZZ_CHECK(std::ranges::is_sorted(notes));
        FUZZ_CHECK(classes_of(notes) == classes_of(theory::chord_notes(chords[k])));
        if (chords[k].bass) {
            FUZZ_CHECK(mod12(notes.front()) == theory::pitch_class_of(*chords[k].bass));
        }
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
    theory::SheetChords typed;
    std::size_t start = 0;
    for (bool first = true; start <= text.size() && sheet.chords.size() < 40; first = false) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (first) {
            sheet.key = std::string(line);
        } else {
            sheet.chords.push_back(theory::generated_chord(line));
            if (const std::optional<theory::SheetChord> chord = theory::read_chord(line)) {
                typed.push_back(*chord);
            }
        }
        start = end + 1;
    }
    const std::optional<theory::Key> key = theory::parse_key(sheet.key);
    for (const theory::SheetChord& chord : typed) {
        check_typed(chord, key);
    }
    if (const std::optional<theory::SheetChord> whole = theory::read_chord(text)) {
        check_typed(*whole, key);
    }
    const std::string_view lines = text.substr(std::min(text.size(), sheet.key.size() + 1));
    const theory::ChordText pasted = check_pasted(lines, at % (theory::MAX_CHORDS + 8));
    for (const theory::SheetChord& chord : pasted.chords) {
        check_typed(chord, key);
    }

    check_palette(sheet.key);
    for (const theory::SheetChord& chord : sheet.chords) {
        FUZZ_CHECK(!key || !theory::numeral(chord, *key).text.empty());
    }
    check_editing(sheet, at, pasted.chords);
    // the generated chords and the typed ones, then the palette's inverted as the cursor says
    theory::LeadSheet written = sheet;
    written.chords.insert(written.chords.end(), typed.begin(), typed.end());
    for (auto group : {theory::PaletteGroup::borrowed, theory::PaletteGroup::secondary}) {
        for (const theory::PaletteChord& offered :
             theory::palette(sheet.key, group, theory::PaletteChords::sevenths)) {
            written.chords.push_back(theory::inverted(offered.chord, at % 4));
        }
    }
    check_transposition(written, semitones);
    const std::vector<int> led_from{semitones % 128, 60 + semitones % 24};
    check_voicing(written.chords,
                  (semitones & 1) != 0 ? std::span<const int>(led_from) : std::span<const int>());
    check_voicing(typed, {});
    return 0;
}
