#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "theory/lead_sheet.h"
#include "theory/timeline.h"
#include "theory/voicing.h"

namespace formats {

// A progression as the user keeps it in a file of their own: the chords as written with the key
// they are written in, and how they are played.
struct Document {
    theory::LeadSheet sheet;
    std::string tempo;  // as typed, trimmed: "120", or in full-width digits
    theory::Meter meter = theory::Meter::four_four;
    theory::Voicing voicing = theory::Voicing::as_spelled;
    theory::Pattern pattern = theory::Pattern::block;
    std::string instrument;
    bool operator==(const Document&) const = default;
};

// The first line of every document; the version after it is "major.minor". A newer minor version
// only adds what an older reader may pass over; a newer major one is refused.
inline constexpr std::string_view DOCUMENT_MAGIC = "ongaku-progression";
inline constexpr int DOCUMENT_MAJOR = 1;
inline constexpr int DOCUMENT_MINOR = 0;

// Larger documents are refused before they are read.
inline constexpr std::size_t MOST_DOCUMENT_BYTES = 1024 * 1024;
// A chord's length, as a document may give it: up to 32 beats.
inline constexpr int MOST_DOCUMENT_HALF_BEATS = 64;

// The document as UTF-8 text a person can read and write:
//
//     ongaku-progression 1.0
//     key: C
//     tempo: 120
//     meter: 4/4
//     voicing: as-spelled
//     pattern: block
//     instrument: ピアノ
//     chords:
//     C:2 G:2
//     Am F[borrowed] G7/B:2
//     end
//
// One bar per line (a chord on the line of the bar it begins in), each chord as its symbol with
// ":" and its length in beats unless it lasts one, then, in brackets, what its symbol does not
// say: "generator" for a symbol read by the generator's rules where they sound otherwise than
// the vocabulary's (its Dm9 is a dominant ninth), "of=N" for the dominant of degree
// N (1 to 7), "borrowed" for a chord of the parallel key, and "root=" or "bass=" with the
// spelling of a note the symbol writes as its enharmonic ("root=Cb" over "B").
[[nodiscard]] std::string write_document(const Document& document);

// The chord as a document keeps it: a symbol the generator wrote that sounds as the vocabulary
// reads it (C, Am7; unlike its Dm9 and G13) is kept as the vocabulary's, the two being the same
// chord; any other as it is.
[[nodiscard]] theory::SheetChord plain_reading(theory::SheetChord chord);

// Why a document was refused: the line (from 1; 0 for the file as a whole) and what is wrong,
// in the words the window shows.
struct DocumentError {
    std::size_t line;
    std::string what;
    bool operator==(const DocumentError&) const = default;
};

// Reads what write_document writes, and what a person writes by its rules: blank lines and lines
// starting with "#" are passed over, fields may come in any order, fields and bracketed words it
// does not know are passed over, and "\r\n" ends a line as "\n" does. Everything is checked
// before anything is returned: a text that is not a document, of a newer major version, without
// its "end" (cut short), with a field missing, twice or out of range (the tempo, the key, the
// meter, an instrument not in `instruments`), an unknown symbol or length, or more chords than a
// line holds is refused, naming the line. Any bytes at all: nothing is read past their end.
[[nodiscard]] std::variant<Document, DocumentError> read_document(
    std::string_view text, std::span<const std::string_view> instruments);

}  // namespace formats
