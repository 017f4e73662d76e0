/*
 * Turns typed or pasted chord symbols into SheetChords. read_chord works from the left, through
 * blanks, a root, a vocabulary quality and an optional slash bass, and gives nothing if text is
 * left over. read_chord_text reduces its separators to spaces and hands each word to read_chord,
 * stopping at the first failure, so its caller gets every chord or an empty list with the reason.
 */
#include "theory/chord_text.h"

#include <algorithm>
#include <array>

namespace theory {
namespace {

constexpr std::string_view SPACES = " \t\r\n\v\f";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(SPACES);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(SPACES) - first + 1);
}

// The table's root at the start of `text`, the longer spelling first ("Bb" before "B").
std::optional<std::string_view> leading_root(std::string_view text) {
    // The longer match is final: "Bb5" is Bb with "5" left over, never B with "b5".
    for (std::size_t length : {2u, 1u}) {
        if (text.size() >= length && find_root_note(text.substr(0, length))) {
            return text.substr(0, length);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SheetChord> read_chord(std::string_view text) {
    text = trimmed(text);
    const std::optional<std::string_view> root = leading_root(text);
    if (!root) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(root->size());
    // A quality may hold a "/" itself (6/9): the one whose remainder is nothing or a bass.
    for (const ChordQuality& quality : VOCABULARY) {
        if (!rest.starts_with(quality.suffix)) {
            continue;
        }
        const std::string_view after = rest.substr(quality.suffix.size());
        std::optional<LetterNote> bass;
        if (!after.empty()) {
            // A suffix that is only the start of the written quality fails here and the search
            // goes on: in "C6/9" a match on "6" would leave "/9", which is no bass, while "6/9"
            // leaves nothing.
            if (!after.starts_with('/') || !find_root_note(after.substr(1))) {
                continue;
            }
            bass = root_letters(after.substr(1));
        }
        SheetChord chord;
        chord.root = root_letters(*root);
        chord.quality = std::string(quality.suffix);
        chord.reading = Reading::vocabulary;
        return with_bass(std::move(chord), bass);
    }
    return std::nullopt;
}

ChordText read_chord_text(std::string_view text, std::size_t most) {
    ChordText read;
    if (text.size() > MOST_CHORD_TEXT_BYTES) {
        read.too_long = true;
        return read;
    }
    // Arrows become spaces; every separator then splits alike.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with("→")) {
            plain += ' ';
            // The loop's own ++i takes the arrow's last byte, so no stray byte of it ends up in a
            // word.
            i += std::string_view("→").size() - 1;
        } else if (text.substr(i).starts_with("->")) {
            plain += ' ';
            ++i;
        } else if (text[i] == ',' || text[i] == '|' ||
                   SPACES.find(text[i]) != std::string_view::npos) {
            plain += ' ';
        } else {
            plain += text[i];
        }
    }
    std::size_t at = 0;
    while (at < plain.size()) {
        const std::size_t start = plain.find_first_not_of(' ', at);
        if (start == std::string::npos) {
            break;
        }
        // The last word may have no space after it; find then gives npos, which min turns into the
        // end of the text.
        const std::size_t end = std::min(plain.find(' ', start), plain.size());
        const std::string_view word = std::string_view(plain).substr(start, end - start);
        at = end;
        // Tested before the word is read, so with `most` at 4 a fifth word sets too_long even when
        // it is no chord.
        if (read.chords.size() == most) {
            read.too_long = true;
            read.chords.clear();
            return read;
        }
        std::optional<SheetChord> chord = read_chord(word);
        if (!chord) {
            read.unknown = std::string(word);
            read.chords.clear();
            return read;
        }
        read.chords.push_back(std::move(*chord));
    }
    return read;
}

}  // namespace theory
