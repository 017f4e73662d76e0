/*
 * Turns a MIDI file's notes into named chords and a tempo the program can play. A refusal from the
 * reader is passed on as it is. Otherwise the tempo is settled first, because the time within
 * which notes count as struck together is converted to ticks with it.
 */
#include "formats/midi_progression.h"

#include <algorithm>
#include <vector>

#include "formats/note_groups.h"
#include "theory/tempo.h"

namespace formats {
namespace {

constexpr std::int64_t DEFAULT_TEMPO_US = 500'000;  // 120 BPM, the format's own default
constexpr std::int64_t US_A_MINUTE = 60'000'000;

}  // namespace

std::variant<MidiProgression, MidiReadError> read_midi_progression(
    std::span<const std::uint8_t> bytes) {
    auto read = read_midi_file(bytes);
    if (auto* error = std::get_if<MidiReadError>(&read)) {
        return std::move(*error);
    }
    const MidiContents& contents = std::get<MidiContents>(read);

    MidiProgression progression;
    std::int64_t tempo = DEFAULT_TEMPO_US;
    if (contents.tempo_us) {
        // A beat the program cannot play (a tempo of 0 among them) is read as the nearest it can.
        tempo = std::clamp<std::int64_t>(*contents.tempo_us, US_A_MINUTE / theory::MAX_BPM,
                                         US_A_MINUTE / theory::MIN_BPM);
        // Adding half the divisor rounds to the nearest: 700000 gives 60350000 / 700000 = 86,
        // where 85.7 would be cut to 85.
        progression.bpm = std::clamp<int>(static_cast<int>((US_A_MINUTE + tempo / 2) / tempo),
                                          theory::MIN_BPM, theory::MAX_BPM);
    }

    std::vector<formats::PlayedNote> notes;
    notes.reserve(contents.notes.size());
    for (const FileNote& note : contents.notes) {
        notes.push_back({note.start, note.end, note.note});
    }
    // At 480 ticks a beat and 500000 microseconds, 30000 * 480 / 500000 gives 28 ticks.
    formats::GroupedChords grouped = formats::group_chords(
        notes, contents.ticks_per_beat, TOGETHER_US * contents.ticks_per_beat / tempo);
    progression.chords = std::move(grouped.chords);
    progression.unnamed = grouped.unnamed;
    return progression;
}

}  // namespace formats
