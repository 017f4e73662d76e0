#pragma once

// What the theory tests share: chord lines as text, their numerals and pitch classes, every key
// the parse accepts, and lead sheets printed as text.
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "theory/chord.h"
#include "theory/key.h"
#include "theory/lead_sheet.h"
#include "theory/numeral.h"

namespace theory {
// Failures show a sheet as its key and chords.
inline void PrintTo(const LeadSheet& sheet, std::ostream* out) {
    *out << '"' << sheet.key << ":";
    for (const std::string& chord : sheet.chords) {
        *out << " " << chord;
    }
    *out << '"';
}
}  // namespace theory

namespace support {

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
