// chord_to_notes on any bytes: three to five notes, all in 60..85, the root first and the rest
// stacked above it in one of the quality rules' shapes.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "theory/chord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<int> notes = theory::chord_to_notes(text);

    FUZZ_CHECK(notes.size() >= 3 && notes.size() <= 5);
    FUZZ_CHECK(std::ranges::all_of(notes, [](int n) { return n >= 60 && n <= 85; }));
    FUZZ_CHECK(notes[0] <= 71);  // a root lies in the octave from middle C
    const bool is_known_shape = std::ranges::any_of(theory::QUALITY_RULES, [&](const auto& rule) {
        return std::ranges::equal(rule.intervals, notes,
                                  [&](int step, int note) { return note - notes[0] == step; });
    });
    FUZZ_CHECK(is_known_shape);
    return 0;
}
