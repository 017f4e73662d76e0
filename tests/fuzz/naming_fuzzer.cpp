// name_notes and identify_chord on any set of notes (each byte a note, 0..255, so some lie outside
// MIDI's range): a name for every set that holds a note in range and none for one that does not;
// one pitch class a note or an interval, two an interval, three or more a chord or the notes'
// names. A chord's root is among the notes and written as a root of the table, its bass is the
// lowest note, a slash only when the two differ, and the notes are its quality's tones with only
// the tones it may go without missing.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "theory/chord.h"
#include "theory/naming.h"
#include "theory/vocabulary.h"

namespace {

// The pitch class of a written note such as "Cb" or "F#", or -1 for other text.
int written_pitch_class(std::string_view text) {
    constexpr std::string_view letters = "CDEFGAB";
    constexpr int naturals[] = {0, 2, 4, 5, 7, 9, 11};
    if (text.empty() || letters.find(text.front()) == std::string_view::npos) {
        return -1;
    }
    int pitch = naturals[letters.find(text.front())];
    for (char accidental : text.substr(1)) {
        if (accidental != '#' && accidental != 'b') {
            return -1;
        }
        pitch += accidental == '#' ? 1 : -1;
    }
    return (pitch % 12 + 12) % 12;
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<int> notes(data, data + size);
    const std::string name = theory::name_notes(notes);
    std::bitset<12> classes;
    int lowest = 128;
    int highest = -1;
    for (int note : notes) {
        if (note <= 127) {
            classes.set(static_cast<std::size_t>(note % 12));
            lowest = std::min(lowest, note);
            highest = std::max(highest, note);
        }
    }
    FUZZ_CHECK(name.empty() == classes.none());
    const std::optional<theory::IdentifiedChord> chord = theory::identify_chord(notes);
    FUZZ_CHECK(!chord || classes.count() >= 3);
    if (classes.count() == 1) {
        FUZZ_CHECK(lowest == highest ? name == theory::note_name(lowest) : ends_with(name, "度"));
    }
    if (classes.count() == 2) {
        FUZZ_CHECK(ends_with(name, "度"));
    }
    if (classes.count() >= 3 && !chord) {
        FUZZ_CHECK(name.starts_with(theory::note_name(lowest)));
    }
    if (!chord) {
        return 0;
    }
    FUZZ_CHECK(name == chord->name);
    FUZZ_CHECK(chord->root >= 0 && chord->root < 12);
    FUZZ_CHECK(chord->bass == lowest % 12);
    FUZZ_CHECK(classes.test(static_cast<std::size_t>(chord->root)));

    // root, quality, and the bass after a slash only when it is not the root
    const std::string_view root = theory::chord_root(name);
    const std::optional<int> root_note = theory::find_root_note(root);
    FUZZ_CHECK(root_note && *root_note % 12 == chord->root);
    const std::string_view rest = std::string_view(name).substr(root.size());
    FUZZ_CHECK(rest.starts_with(chord->quality));
    const std::string_view slash = rest.substr(chord->quality.size());
    FUZZ_CHECK(slash.empty() == (chord->root == chord->bass));
    if (!slash.empty()) {
        FUZZ_CHECK(slash.front() == '/' && written_pitch_class(slash.substr(1)) == chord->bass);
    }

    const theory::ChordQuality* quality = theory::find_quality(chord->quality);
    FUZZ_CHECK(quality != nullptr);
    bool missing = false;
    std::bitset<12> tones;
    for (int step : quality->intervals) {
        const auto tone = static_cast<std::size_t>((chord->root + step) % 12);
        tones.set(tone);
        if (!classes.test(tone)) {
            FUZZ_CHECK(theory::may_leave_out(*quality, step));
            missing = true;
        }
    }
    FUZZ_CHECK((classes & ~tones).none());
    FUZZ_CHECK(missing == chord->tones_left_out);
    return 0;
}
