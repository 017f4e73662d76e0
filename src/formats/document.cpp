/*
 * Turns a Document into lines of text and reads such text back, strict about the values it knows
 * and passing over names it does not. Writing puts out the fields in Field order, then the chords
 * through chord_token, with a new line where a bar begins. Reading works from the outside in:
 * size, first line and version, the fields up to "chords:", their values, then the chords, token
 * by token, through read_token. The first thing found wrong ends the reading with its line number,
 * so no half-filled Document is returned. While reading, lines and field values are views into the
 * caller's text.
 */
#include "formats/document.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

#include "theory/chord_text.h"
#include "theory/key.h"
#include "theory/progression.h"
#include "theory/tempo.h"

namespace formats {

using theory::chord_root;
using theory::DIATONIC_CHORDS;
using theory::DiatonicChords;
using theory::EXTENDED_CHORDS;
using theory::ExtendedChords;
using theory::find_root_note;
using theory::generated_chord;
using theory::half_beats_of;
using theory::Key;
using theory::LetterNote;
using theory::LETTERS;
using theory::MAX_BPM;
using theory::MAX_CHORDS;
using theory::MeterName;
using theory::METERS;
using theory::MIN_BPM;
using theory::parse_key;
using theory::Pattern;
using theory::pitch_class_of;
using theory::read_chord;
using theory::read_tempo;
using theory::Reading;
using theory::root_letters;
using theory::SheetChord;
using theory::symbol;
using theory::Voicing;
using theory::with_bass;
namespace {

// These names are part of the file format. Writing and reading share the table, so renaming an
// entry makes files that hold the old name unreadable.
constexpr std::array<std::pair<Voicing, std::string_view>, 2> VOICING_NAMES{{
    {Voicing::as_spelled, "as-spelled"},
    {Voicing::smooth, "smooth"},
}};
constexpr std::array<std::pair<Pattern, std::string_view>, 4> PATTERN_NAMES{{
    {Pattern::block, "block"},
    {Pattern::arpeggio, "arpeggio"},
    {Pattern::bass_and_chord, "bass-and-chord"},
    {Pattern::strum, "strum"},
}};

// The fields before the chords, in the order they are written.
enum Field : std::size_t { key, tempo, meter, voicing, pattern, instrument, FIELD_COUNT };
// Indexed by Field, so the names must stand in the order of the enumerators; otherwise values
// would be written and read under each other's names.
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES{"key",     "tempo",   "meter",
                                                                "voicing", "pattern", "instrument"};
constexpr std::string_view CHORDS_LINE = "chords:";
constexpr std::string_view END_LINE = "end";
constexpr std::string_view SPACES = " \t";

template <typename Value, std::size_t N>
std::string_view name_of(const std::array<std::pair<Value, std::string_view>, N>& names,
                         Value value) {
    for (const auto& [v, name] : names) {
        if (v == value) {
            return name;
        }
    }
    // A value without an entry goes out under the first name, so the line written can still be
    // read, though as that first value.
    return names.front().second;
}

template <typename Value, std::size_t N>
std::optional<Value> value_of(const std::array<std::pair<Value, std::string_view>, N>& names,
                              std::string_view name) {
    for (const auto& [v, n] : names) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    // A blank text has to be caught here: substr throws when it is given npos as its start.
    // Otherwise the second search is sure to find something, at the latest the character found
    // first.
    const std::size_t first = text.find_first_not_of(SPACES);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(SPACES) - first + 1);
}

// Text of the file as an error names it: at most 32 characters, control characters as "?".
std::string shown(std::string_view text) {
    constexpr std::size_t MOST_SHOWN = 32;
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // UTF-8 bytes of the form 10xxxxxx continue a character, so counting the others counts
        // characters: "ピ" is three bytes but counts once. The cut comes at the first byte of the
        // 33rd character, which keeps the message valid UTF-8 when the text is.
        const bool continuation = (byte & 0xC0) == 0x80;
        if (!continuation && characters++ == MOST_SHOWN) {
            return out + "…";
        }
        out += byte < 0x20 || byte == 0x7F ? '?' : text[i];
    }
    return out;
}

DocumentError refused(std::size_t line, std::string what) {
    return {line, std::move(what)};
}

// "C", "F#", "Cb", "Ebb": a letter and up to two accidentals of one kind.
std::string spelled(LetterNote note) {
    std::string text(1, LETTERS[static_cast<std::size_t>(note.letter)]);
    // The sign picks the accidental and the size its count: -2 on E gives "Ebb". A natural appends
    // zero characters, so it does not matter that 'b' is picked for it.
    text.append(static_cast<std::size_t>(std::abs(note.accidental)),
                note.accidental > 0 ? '#' : 'b');
    return text;
}

// The inverse of spelled. Three bytes are a letter and two accidentals, the most it takes.
std::optional<LetterNote> read_spelled(std::string_view text) {
    if (text.empty() || text.size() > 3 || LETTERS.find(text.front()) == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view accidentals = text.substr(1);
    // With no accidentals both tests hold and the count is 0, a natural. "F#b" fails both and is
    // refused; "Ebb" passes as flats and gives -2.
    const bool sharps = accidentals.find_first_not_of('#') == std::string_view::npos;
    const bool flats = accidentals.find_first_not_of('b') == std::string_view::npos;
    if (!sharps && !flats) {
        return std::nullopt;
    }
    const auto count = static_cast<int>(accidentals.size());
    return LetterNote{static_cast<int>(LETTERS.find(text.front())), sharps ? count : -count};
}

// The spelling as the symbol cannot write it, or nothing when the symbol writes it.
std::optional<LetterNote> unwritten(LetterNote note) {
    // Going to the table's root and back shows which letters a reader would get from the symbol
    // alone. Where they differ from the note, as for a Cb written "B", the spelling has to be
    // stored beside the symbol.
    if (root_letters(table_root(note)) == note) {
        return std::nullopt;
    }
    return note;
}

// Whole beats carry no fraction: 4 half beats give "2", 3 give "1.5" and 1 gives "0.5".
std::string length_text(int half_beats) {
    std::string text = std::to_string(half_beats / 2);
    return half_beats % 2 == 1 ? text + ".5" : text;
}

std::string chord_token(const SheetChord& chord) {
    std::string token = symbol(chord);
    const int half_beats = half_beats_of(chord);
    // Two half beats, one beat, is the length read_token assumes when none is given. The two
    // places must change together, or lengths left out here would be read back differently.
    if (half_beats != 2) {
        token.append(":").append(length_text(half_beats));
    }
    std::vector<std::string> words;
    // Asked of the plain reading, not of the chord itself, so that a generator's chord which
    // sounds the same by the vocabulary gets no needless word.
    if (plain_reading(chord).reading == Reading::generator) {
        words.emplace_back("generator");
    }
    if (chord.leads_to) {
        // Degrees count from 0 in memory and from 1 in the file: a stored 4 is written "of=5", and
        // read_token takes the 1 off again.
        words.push_back("of=" + std::to_string(*chord.leads_to + 1));
    }
    if (chord.borrowed) {
        words.emplace_back("borrowed");
    }
    if (const std::optional<LetterNote> root = unwritten(chord.root)) {
        words.push_back("root=" + spelled(*root));
    }
    if (chord.bass) {
        if (const std::optional<LetterNote> bass = unwritten(*chord.bass)) {
            words.push_back("bass=" + spelled(*bass));
        }
    }
    if (!words.empty()) {
        token += '[';
        for (std::size_t i = 0; i < words.size(); ++i) {
            // No blank may follow the comma, because read_document ends a token at the first
            // blank, even inside brackets.
            token.append(i == 0 ? "" : ",").append(words[i]);
        }
        token += ']';
    }
    return token;
}

// "1", "0.5", "1.5", "32": half beats from 1 to MOST_DOCUMENT_HALF_BEATS.
std::optional<int> read_length(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // A point must be followed by exactly "0" or "5", so "1." and "1.25" are refused while "2.0"
    // is taken. Two digits at most keep the sum below small enough not to overflow.
    if (whole.empty() || whole.size() > 2 ||
        whole.find_first_not_of("0123456789") != std::string_view::npos ||
        (point != std::string_view::npos && fraction != "0" && fraction != "5")) {
        return std::nullopt;
    }
    int half_beats = 0;
    for (const char digit : whole) {
        half_beats = half_beats * 10 + (digit - '0');
    }
    // "1.5" becomes 1 × 2 + 1 = 3 and "32" becomes 64, the most allowed. "0" gives 0 and "32.5"
    // gives 65, both outside the range.
    half_beats = half_beats * 2 + (fraction == "5" ? 1 : 0);
    if (half_beats < 1 || half_beats > MOST_DOCUMENT_HALF_BEATS) {
        return std::nullopt;
    }
    return half_beats;
}

// A symbol read by the generator's rules: a root of the table with a quality the generator or
// the vocabulary writes, and perhaps a bass.
std::optional<SheetChord> read_generated(std::string_view text) {
    std::optional<LetterNote> bass;
    // The bass is taken from behind the last slash before `text` is cut there, since the cut drops
    // it. What follows the slash must be a root of the table by itself, or the whole symbol is
    // refused.
    if (const std::size_t slash = text.rfind('/'); slash != std::string_view::npos) {
        if (!find_root_note(text.substr(slash + 1))) {
            return std::nullopt;
        }
        bass = root_letters(text.substr(slash + 1));
        text = text.substr(0, slash);
    }
    const std::string_view root = chord_root(text);
    if (!find_root_note(root)) {
        return std::nullopt;
    }
    const std::string_view quality = text.substr(root.size());
    // Compares what follows the root, not the whole symbol, so a quality found on one root in the
    // tables is accepted on any root.
    const auto the_generators = [quality](std::string_view written) {
        return written.substr(chord_root(written).size()) == quality;
    };
    const bool generated =
        std::ranges::any_of(DIATONIC_CHORDS,
                            [&](const DiatonicChords& d) {
                                return std::ranges::any_of(d.chords, the_generators);
                            }) ||
        std::ranges::any_of(EXTENDED_CHORDS, [&](const ExtendedChords& e) {
            return std::ranges::any_of(e.chords, the_generators);
        });
    // A quality missing from the generator's tables may still be one the vocabulary reads. This
    // only decides whether the symbol is accepted: the chord is built by generated_chord either
    // way.
    if (!generated && !read_chord(text)) {
        return std::nullopt;
    }
    return with_bass(generated_chord(text), bass);
}

// One chord of a line, or why not.
std::variant<SheetChord, std::string> read_token(std::string_view token) {
    const std::string unknown = "不明なコード「" + shown(token) + "」";
    std::string_view words;
    // The brackets come off before the length is looked for, so a colon inside them is not taken
    // for the one before the length. As the token ends in "]", it has at least two characters from
    // `open` on, and the subtraction cannot wrap: "C[]" gives 3 - 1 - 2 = 0.
    if (const std::size_t open = token.find('['); open != std::string_view::npos) {
        if (!token.ends_with(']')) {
            return unknown;
        }
        words = token.substr(open + 1, token.size() - open - 2);
        token = token.substr(0, open);
    }
    int half_beats = 2;
    if (const std::size_t colon = token.find(':'); colon != std::string_view::npos) {
        const std::optional<int> length = read_length(token.substr(colon + 1));
        if (!length) {
            return "長さ「" + shown(token.substr(colon + 1)) +
                   "」は0.5から32までの0.5刻みの拍数ではありません";
        }
        half_beats = *length;
        token = token.substr(0, colon);
    }
    bool generator = false;
    std::optional<std::size_t> leads_to;
    bool borrowed = false;
    std::optional<LetterNote> root;
    std::optional<LetterNote> bass;
    // The words are gathered first and applied after the symbol is read, because "generator"
    // decides how to read it and the spellings are checked against its notes. Their order in the
    // brackets therefore does not matter, and of a word given twice the last one counts.
    while (!words.empty()) {
        const std::size_t comma = words.find(',');
        const std::string_view word = trimmed(words.substr(0, comma));
        words = comma == std::string_view::npos ? std::string_view{} : words.substr(comma + 1);
        const auto value = [word](std::string_view name) {
            return word.starts_with(name) ? std::optional(word.substr(name.size())) : std::nullopt;
        };
        if (word == "generator") {
            generator = true;
        } else if (word == "borrowed") {
            borrowed = true;
        } else if (const auto of = value("of=")) {
            // One character from '1' to '7' is the whole range, so "of=10" and "of=" are refused
            // as "of=8" is.
            if (of->size() != 1 || (*of)[0] < '1' || (*of)[0] > '7') {
                return "「" + shown(word) + "」の度数は1から7までです";
            }
            leads_to = static_cast<std::size_t>((*of)[0] - '1');
        } else if (const auto r = value("root=")) {
            if (!(root = read_spelled(*r))) {
                return "「" + shown(word) + "」は音名ではありません";
            }
        } else if (const auto b = value("bass=")) {
            if (!(bass = read_spelled(*b))) {
                return "「" + shown(word) + "」は音名ではありません";
            }
        }  // a word a newer version writes is passed over
    }
    std::optional<SheetChord> chord = generator ? read_generated(token) : read_chord(token);
    if (!chord) {
        return unknown;
    }
    if (root) {
        // A spelling may rename the root but not move it: "root=Cb" fits "B", while "root=C" is
        // refused because it would change the chord that sounds.
        if (pitch_class_of(*root) != pitch_class_of(chord->root)) {
            return "「root=" + spelled(*root) + "」は" + shown(token) + "の根音ではありません";
        }
        chord->root = *root;
    }
    if (bass) {
        // A "bass=" needs a bass in the symbol to respell. The test for one comes first, as the
        // comparison reads it.
        if (!chord->bass || pitch_class_of(*bass) != pitch_class_of(*chord->bass)) {
            return "「bass=" + spelled(*bass) + "」は" + shown(token) + "のベースではありません";
        }
        chord->bass = *bass;
    }
    chord->leads_to = leads_to;
    chord->borrowed = borrowed;
    chord->half_beats = half_beats;
    // Drops a "generator" that makes no difference, so the chord compares equal to the same one
    // written without the word.
    return plain_reading(*std::move(chord));
}

// The lines of the text: "\n" ends one, and a "\r" before it is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. A final "\n" opens no further line:
    // "a\n" is one line and "a\n\n" is two, the second empty.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Needed because trimmed strips blanks and tabs but not "\r", which would keep "end\r"
        // from matching END_LINE.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

bool passed_over(std::string_view line) {
    const std::string_view text = trimmed(line);
    return text.empty() || text.starts_with('#');
}

// "1.0", "1.12": the major version, or nothing for anything else.
std::optional<int> major_version(std::string_view version) {
    const std::size_t point = version.find('.');
    const std::string_view major = version.substr(0, point);
    const std::string_view minor =
        point == std::string_view::npos ? std::string_view{} : version.substr(point + 1);
    const auto number = [](std::string_view digits) {
        // Four digits at most keep the value within an int. The minor version has to be a number
        // too, although its value is not used: "1.12" gives 1, while "1" and "1.0.1" give nothing.
        return !digits.empty() && digits.size() <= 4 &&
               digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!number(major) || !number(minor)) {
        return std::nullopt;
    }
    int value = 0;
    for (const char digit : major) {
        value = value * 10 + (digit - '0');
    }
    return value;
}

}  // namespace

SheetChord plain_reading(SheetChord chord) {
    // The reading changes only when the quality that sounds by the generator's rules is the
    // quality as written. A chord still marked as the generator's afterwards is one that needs the
    // word in a file.
    if (chord.reading == Reading::generator && sounding_quality(chord).suffix == chord.quality) {
        chord.reading = Reading::vocabulary;
    }
    return chord;
}

std::string write_document(const Document& document) {
    std::string text;
    text.append(DOCUMENT_MAGIC)
        .append(" ")
        .append(std::to_string(DOCUMENT_MAJOR) + "." + std::to_string(DOCUMENT_MINOR) + "\n");
    const auto field = [&text](Field f, std::string_view value) {
        text.append(FIELD_NAMES[f]).append(": ").append(value).append("\n");
    };
    // The strings go out as they stand. To be read back unchanged, each must be a single line
    // without blanks at its ends, with a value read_document accepts.
    field(key, document.sheet.key);
    field(tempo, document.tempo);
    // METERS must hold every Meter, as the entry found is used without a test.
    field(meter, std::ranges::find(METERS, document.meter, &MeterName::meter)->name);
    field(voicing, name_of(VOICING_NAMES, document.voicing));
    field(pattern, name_of(PATTERN_NAMES, document.pattern));
    field(instrument, document.instrument);
    text.append(CHORDS_LINE).append("\n");
    // A line for each bar, holding the chords that begin in it.
    const int bar = 2 * beats_per_bar(document.meter);
    int start = 0;
    std::optional<int> line_bar;
    for (const SheetChord& chord : document.sheet.chords) {
        // Both `start` and `bar` count half beats. With a bar of 8, chords of 4, 4 and 2 begin at
        // 0, 4 and 8, so the third opens a new line (8 / 8 = 1). A chord longer than a bar leaves
        // no empty lines behind it, as only a change of bar is looked at.
        if (line_bar && *line_bar != start / bar) {
            text += '\n';
        } else if (line_bar) {
            text += ' ';
        }
        line_bar = start / bar;
        text += chord_token(chord);
        start += half_beats_of(chord);
    }
    // Without chords no line was begun, and "end" follows "chords:" directly.
    if (line_bar) {
        text += '\n';
    }
    text.append(END_LINE).append("\n");
    return text;
}

std::variant<Document, DocumentError> read_document(std::string_view text,
                                                    std::span<const std::string_view> instruments) {
    if (text.size() > MOST_DOCUMENT_BYTES) {
        return refused(0, "ファイルが大きすぎます（1 MBまで）");
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);  // a byte order mark some editors write
    }
    const std::vector<std::string_view> lines = lines_of(text);
    const std::string_view first = lines.empty() ? std::string_view{} : trimmed(lines.front());
    // The size is compared before the character after the magic is looked at, so the index stays
    // inside the line. That character must be a blank, which keeps a longer word that merely
    // starts with the magic from passing.
    if (!first.starts_with(DOCUMENT_MAGIC) || first.size() == DOCUMENT_MAGIC.size() ||
        SPACES.find(first[DOCUMENT_MAGIC.size()]) == std::string_view::npos) {
        return refused(1, "音楽アプリのコード進行ファイルではありません");
    }
    const std::string_view version = trimmed(first.substr(DOCUMENT_MAGIC.size()));
    const std::optional<int> major = major_version(version);
    if (!major || *major < DOCUMENT_MAJOR) {
        return refused(1, "版「" + shown(version) + "」を読めません");
    }
    if (*major > DOCUMENT_MAJOR) {
        return refused(1, "新しい版（" + shown(version) + "）のファイルで、この版では開けません");
    }

    Document document;
    std::array<std::optional<std::string_view>, FIELD_COUNT> fields;
    std::size_t n = 1;  // the line being read, from 0
    // There is at least one line by now, so n starts no further than lines.size(), and reaching it
    // means that "chords:" was not found.
    for (; n < lines.size() && trimmed(lines[n]) != CHORDS_LINE; ++n) {
        if (passed_over(lines[n])) {
            continue;
        }
        const std::string_view line = trimmed(lines[n]);
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos || name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string_view::npos) {
            return refused(n + 1, "「" + shown(line) + "」を読めません");
        }
        // True for the name "chords" alone, that is, for chords written on the same line. Without
        // this case the line would be passed over as an unknown field and its chords dropped.
        if (CHORDS_LINE.starts_with(name) && name.size() + 1 == CHORDS_LINE.size()) {
            return refused(n + 1, "コードは「chords:」の次の行から書きます");
        }
        const auto known = std::ranges::find(FIELD_NAMES, name);
        if (known == FIELD_NAMES.end()) {
            continue;  // a field of a newer version
        }
        // The optional tells a missing field from an empty one: "key:" counts as given, and its
        // empty value is judged with the others below.
        auto& value = fields[static_cast<std::size_t>(known - FIELD_NAMES.begin())];
        if (value) {
            return refused(n + 1, "「" + std::string(name) + "」が2度あります");
        }
        value = trimmed(line.substr(colon + 1));
    }
    if (n == lines.size()) {
        return refused(lines.size(), "「chords:」がありません（途中で切れています）");
    }
    const std::size_t chords_line = n + 1;
    // Of several missing fields the first in Field order is named, at the "chords:" line, where
    // the fields end.
    const auto missing = std::ranges::find_if(fields, [](const auto& value) { return !value; });
    if (missing != fields.end()) {
        return refused(
            chords_line,
            "「" + std::string(FIELD_NAMES[static_cast<std::size_t>(missing - fields.begin())]) +
                "」がありません");
    }
    // Each field's line, for what is wrong with it.
    const auto line_of = [&](Field f) {
        // Searches the lines again, up to "chords:", instead of storing a number for each field.
        // It reads `n` by reference, so it must be called before the chord loop below moves `n`
        // on.
        for (std::size_t i = 1; i < n; ++i) {
            const std::string_view line = trimmed(lines[i]);
            if (line.starts_with(FIELD_NAMES[f]) && line.size() > FIELD_NAMES[f].size() &&
                line[FIELD_NAMES[f].size()] == ':') {
                return i + 1;
            }
        }
        return chords_line;
    };
    const std::optional<Key> parsed_key = parse_key(*fields[key]);
    if (!parsed_key) {
        return refused(line_of(key), "キー「" + shown(*fields[key]) + "」は調ではありません");
    }
    // The key is stored under the name the parsed key gives, unlike the tempo, which is checked
    // and then kept as typed.
    document.sheet.key = parsed_key->name();
    if (!read_tempo(*fields[tempo])) {
        return refused(line_of(tempo), "テンポ「" + shown(*fields[tempo]) + "」は" +
                                           std::to_string(MIN_BPM) + "から" +
                                           std::to_string(MAX_BPM) + "までの整数ではありません");
    }
    document.tempo = std::string(*fields[tempo]);
    const auto meter_name = std::ranges::find(METERS, *fields[meter], &MeterName::name);
    if (meter_name == METERS.end()) {
        return refused(line_of(meter), "拍子「" + shown(*fields[meter]) + "」を知りません");
    }
    document.meter = meter_name->meter;
    const std::optional<Voicing> voiced = value_of(VOICING_NAMES, *fields[voicing]);
    if (!voiced) {
        return refused(line_of(voicing),
                       "ボイシング「" + shown(*fields[voicing]) + "」を知りません");
    }
    document.voicing = *voiced;
    const std::optional<Pattern> played = value_of(PATTERN_NAMES, *fields[pattern]);
    if (!played) {
        return refused(line_of(pattern), "伴奏「" + shown(*fields[pattern]) + "」を知りません");
    }
    document.pattern = *played;
    // The name must match an entry exactly; with an empty `instruments` every document is refused
    // here.
    if (std::ranges::find(instruments, *fields[instrument]) == instruments.end()) {
        return refused(line_of(instrument),
                       "楽器「" + shown(*fields[instrument]) + "」を知りません");
    }
    document.instrument = std::string(*fields[instrument]);

    // The first step leaves the "chords:" line. Reading stops at "end", and what follows that line
    // is ignored.
    for (++n; n < lines.size() && trimmed(lines[n]) != END_LINE; ++n) {
        if (passed_over(lines[n])) {
            continue;
        }
        std::string_view line = lines[n];
        while (!line.empty()) {
            // Bar lines separate chords as blanks do and are otherwise ignored, as are line
            // breaks: "C | G" is two chords, and where a bar begins follows from the lengths
            // alone.
            const std::size_t begin = line.find_first_not_of(" \t|");
            if (begin == std::string_view::npos) {
                break;
            }
            line = line.substr(begin);
            const std::size_t end = line.find_first_of(" \t|");
            std::variant<SheetChord, std::string> chord = read_token(line.substr(0, end));
            if (auto* why = std::get_if<std::string>(&chord)) {
                return refused(n + 1, std::move(*why));
            }
            // Tested before the chord is added, so exactly MAX_CHORDS are accepted and the next
            // one is refused, on its own line.
            if (document.sheet.chords.size() == MAX_CHORDS) {
                return refused(n + 1,
                               "コードが多すぎます（" + std::to_string(MAX_CHORDS) + "個まで）");
            }
            document.sheet.chords.push_back(std::get<SheetChord>(std::move(chord)));
            line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
        }
    }
    if (n == lines.size()) {
        return refused(lines.size(), "「end」がありません（途中で切れています）");
    }
    return document;
}

}  // namespace formats
