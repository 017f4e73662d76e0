// A progression document from any bytes. Checked: it is read or refused, never past its end; a
// refusal names a line the text has (0 only for a text too large) and a reason; what is read
// holds a key, a tempo of the range, known instruments, no more chords than a line holds, each
// of a length a document may give; and it is written again as text that reads back the same.
#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "formats/document.h"
#include "fuzz_check.h"
#include "theory/key.h"
#include "theory/tempo.h"

namespace {
constexpr std::array<std::string_view, 2> INSTRUMENTS{"ピアノ", "オルガン"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = formats::read_document(text, INSTRUMENTS);
    if (const auto* error = std::get_if<formats::DocumentError>(&read)) {
        FUZZ_CHECK(!error->what.empty());
        FUZZ_CHECK(error->line <= size + 1);
        FUZZ_CHECK(error->line > 0 || size > formats::MOST_DOCUMENT_BYTES);
        return 0;
    }
    const auto& document = std::get<formats::Document>(read);
    FUZZ_CHECK(theory::parse_key(document.sheet.key).has_value());
    FUZZ_CHECK(theory::read_tempo(document.tempo).has_value());
    FUZZ_CHECK(document.instrument == INSTRUMENTS[0] || document.instrument == INSTRUMENTS[1]);
    FUZZ_CHECK(document.sheet.chords.size() <= theory::MAX_CHORDS);
    for (const theory::SheetChord& chord : document.sheet.chords) {
        FUZZ_CHECK(chord.half_beats >= 1 && chord.half_beats <= formats::MOST_DOCUMENT_HALF_BEATS);
        FUZZ_CHECK(!chord.leads_to || *chord.leads_to < 7);
    }
    const auto again = formats::read_document(formats::write_document(document), INSTRUMENTS);
    FUZZ_CHECK(std::holds_alternative<formats::Document>(again));
    FUZZ_CHECK(std::get<formats::Document>(again) == document);
    return 0;
}
