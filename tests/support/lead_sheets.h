#pragma once

// What the theory tests share: chord lines as text, generated or typed, their numerals and pitch
// classes, every key the parse accepts, and chords and lead sheets printed as text.
#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "theory/chord.h"
#include "theory/chord_text.h"
#include "theory/key.h"
#include "theory/lead_sheet.h"
#include "theory/numeral.h"
#include "theory/palette.h"
#include "theory/sheet_chord.h"

namespace theory {
// Failures show a chord as its symbol, marked with how it reads: ' typed, ~ borrowed, >n the
// dominant of degree n.
inline void PrintTo(const SheetChord& chord, std::ostream* out) {
    *out << '"' << symbol(chord) << (chord.reading == Reading::generator ? "" : "'")
         << (chord.borrowed ? "~" : "");
    if (chord.leads_to) {
        *out << ">" << *chord.leads_to;
    }
    *out << '"';
}

// Failures show a sheet as its key and chords.
inline void PrintTo(const LeadSheet& sheet, std::ostream* out) {
    *out << '"' << sheet.key << ":";
    for (const SheetChord& chord : sheet.chords) {
        *out << " " << symbol(chord) << (chord.reading == Reading::generator ? "" : "'");
    }
    *out << '"';
}
}  // namespace theory

namespace support {

// Chords as the generator writes them, from symbols separated by spaces.
inline theory::SheetChords generated(std::string_view symbols) {
    theory::ChordList list;
    std::size_t at = 0;
    while (at < symbols.size()) {
        const std::size_t end = std::min(symbols.find(' ', at), symbols.size());
        if (end > at) {
            list.emplace_back(symbols.substr(at, end - at));
        }
        at = end + 1;
    }
    return theory::generated_chords(list);
}

// Generated chords lasting the given half beats each.
inline theory::SheetChords lasting(std::string_view symbols, const std::vector<int>& half_beats) {
    theory::SheetChords chords = generated(symbols);
    for (std::size_t i = 0; i < chords.size() && i < half_beats.size(); ++i) {
        chords[i].half_beats = half_beats[i];
    }
    return chords;
}

// Chords as a person types them, separated by spaces; a symbol read_chord refuses throws, so the
// test that wrote it fails by name.
inline theory::SheetChords typed(std::string_view symbols) {
    theory::SheetChords chords;
    std::size_t at = 0;
    while (at < symbols.size()) {
        const std::size_t end = std::min(symbols.find(' ', at), symbols.size());
        if (end > at) {
            const std::string_view word = symbols.substr(at, end - at);
            const std::optional<theory::SheetChord> chord = theory::read_chord(word);
            if (!chord) {
                throw std::invalid_argument("not a chord: " + std::string(word));
            }
            chords.push_back(*chord);
        }
        at = end + 1;
    }
    return chords;
}

inline theory::LeadSheet sheet(std::string key, std::string_view symbols) {
    return {std::move(key), generated(symbols)};
}

// The symbols, separated by spaces.
inline std::string text_of(const theory::SheetChords& chords) {
    std::string text;
    for (const theory::SheetChord& chord : chords) {
        text += (text.empty() ? "" : " ") + theory::symbol(chord);
    }
    return text;
}

inline std::string joined(const theory::ChordList& chords) {
    std::string text;
    for (const std::string& chord : chords) {
        text += (text.empty() ? "" : " ") + chord;
    }
    return text;
}

inline std::string numerals_of(const theory::ChordList& chords, std::string_view key) {
    std::string line;
    for (const std::string& chord : chords) {
        line += (line.empty() ? "" : " ") + theory::roman_numeral(chord, key);
    }
    return line;
}

inline std::string numerals_of(const theory::SheetChords& chords, std::string_view key) {
    std::string line;
    for (const theory::SheetChord& chord : chords) {
        line += (line.empty() ? "" : " ") + theory::numeral(chord, *theory::parse_key(key)).text;
    }
    return line;
}

// The pitch classes a chord sounds, lowest first as chord_notes gives them, moved up by
// `semitones`.
inline std::vector<int> sounding_classes(const theory::SheetChord& chord, int semitones = 0) {
    std::vector<int> classes;
    for (int note : theory::chord_notes(chord)) {
        classes.push_back(((note + semitones) % 12 + 12) % 12);
    }
    return classes;
}

inline std::set<int> pitch_classes_of(std::string_view chord) {
    std::set<int> classes;
    for (int note : theory::chord_to_notes(chord)) {
        classes.insert(note % 12);
    }
    return classes;
}

inline std::vector<theory::Key> every_key() {
    std::vector<theory::Key> keys;
    for (const theory::RootNote& root : theory::NOTE_MAP) {
        keys.push_back(*theory::parse_key(root.root));
        keys.push_back(*theory::parse_key(std::string(root.root) + "m"));
    }
    return keys;
}

}  // namespace support
