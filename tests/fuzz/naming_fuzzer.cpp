// name_notes and identify_chord on any set of notes (each byte a note, 0..255, so some lie outside
// MIDI's range): a name for every set that holds a note in range and none for one that does not;
// a chord only for three pitch classes or more, its root among them and its bass the lowest
// note, and a slash in the name only when the two differ.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "theory/naming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<int> notes(data, data + size);
    const std::string name = theory::name_notes(notes);
    std::bitset<12> classes;
    int lowest = 128;
    for (int note : notes) {
        if (note <= 127) {
            classes.set(static_cast<std::size_t>(note % 12));
            lowest = std::min(lowest, note);
        }
    }
    FUZZ_CHECK(name.empty() == classes.none());
    if (const std::optional<theory::IdentifiedChord> chord = theory::identify_chord(notes)) {
        FUZZ_CHECK(chord->root >= 0 && chord->root < 12);
        FUZZ_CHECK(chord->bass == lowest % 12);
        FUZZ_CHECK(classes.count() >= 3);
        FUZZ_CHECK(classes.test(static_cast<std::size_t>(chord->root)));
        FUZZ_CHECK(name.find('/') == std::string::npos || chord->root != chord->bass);
    }
    return 0;
}
