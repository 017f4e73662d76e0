// chord_to_notes on any bytes: three to five notes, all in 60..85, the root first and the rest
// stacked above it in the shape of the rule quality_rule names for the same text, on the root
// the table gives the text's root (C for one it does not know).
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
    FUZZ_CHECK(notes[0] == theory::root_note(theory::chord_root(text)));
    const theory::QualityRule& rule = theory::quality_rule(text);
    FUZZ_CHECK(std::ranges::equal(rule.intervals, notes,
                                  [&](int step, int note) { return note - notes[0] == step; }));
    FUZZ_CHECK(std::ranges::any_of(theory::QUALITY_RULES,
                                   [&](const auto& each) { return &each == &rule; }));
    return 0;
}
