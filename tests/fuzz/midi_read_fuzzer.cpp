// The MIDI file reader on any bytes: it refuses at a place within them, or gives notes that
// make sense: each on a channel but the drums', ending where or after it starts, in order. The
// same file read as chords: refused alike, or no more chords than its notes could make, each
// lasting from half a beat to four, at a tempo within the accepted range.
#include <cstdint>
#include <span>
#include <variant>

#include "formats/midi_progression.h"
#include "formats/midi_read.h"
#include "fuzz_check.h"
#include "midi/playback.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = formats::read_midi_file(std::span(data, size));
    if (const auto* error = std::get_if<formats::MidiReadError>(&read)) {
        FUZZ_CHECK(error->offset <= size);
        FUZZ_CHECK(!error->what.empty());
        return 0;
    }
    const auto& contents = std::get<formats::MidiContents>(read);
    FUZZ_CHECK(contents.ticks_per_beat > 0 && contents.ticks_per_beat < 0x8000);
    for (std::size_t i = 0; i < contents.notes.size(); ++i) {
        const formats::FileNote& note = contents.notes[i];
        FUZZ_CHECK(note.start >= 0 && note.start <= note.end);
        FUZZ_CHECK(note.channel >= 0 && note.channel < 16 && note.channel != 9);
        FUZZ_CHECK(note.note >= 0 && note.note < 128);
        FUZZ_CHECK(i == 0 || contents.notes[i - 1].start <= note.start);
    }
    // Three bytes at the least make a note: no more notes than the bytes could hold.
    FUZZ_CHECK(contents.notes.size() <= size / 3);

    const auto progression = formats::read_midi_progression(std::span(data, size));
    FUZZ_CHECK(std::holds_alternative<formats::MidiProgression>(progression));
    const auto& chords = std::get<formats::MidiProgression>(progression);
    FUZZ_CHECK(chords.chords.size() <= contents.notes.size() / 3);
    for (const theory::SheetChord& chord : chords.chords) {
        FUZZ_CHECK(chord.half_beats >= 1 && chord.half_beats <= 8);
    }
    FUZZ_CHECK(!chords.bpm || (*chords.bpm >= midi::MIN_BPM && *chords.bpm <= midi::MAX_BPM));
    return 0;
}
