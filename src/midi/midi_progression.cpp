/*
 * Turns the bytes of a MIDI file into a chord progression: the file is read, its tempo is brought
 * within the range the program plays, and its notes are grouped into chords. A failed read hands
 * back the reader's error instead.
 */
#include "midi/midi_progression.h"

#include <algorithm>
#include <vector>

#include "midi/playback.h"
#include "theory/note_groups.h"

namespace midi {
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
        tempo = std::clamp<std::int64_t>(*contents.tempo_us, US_A_MINUTE / MAX_BPM,
                                         US_A_MINUTE / MIN_BPM);
        // Adding half the divisor rounds to the nearest BPM: before the clamp, 700,000
        // microseconds a beat gives 86, where plain division gives 85.
        progression.bpm =
            std::clamp<int>(static_cast<int>((US_A_MINUTE + tempo / 2) / tempo), MIN_BPM, MAX_BPM);
    }

    std::vector<theory::PlayedNote> notes;
    notes.reserve(contents.notes.size());
    for (const FileNote& note : contents.notes) {
        notes.push_back({note.start, note.end, note.note});
    }
    // The last argument turns TOGETHER_US from microseconds into ticks, the unit of the notes'
    // times, so it depends on the tempo settled above.
    theory::GroupedChords grouped = theory::group_chords(
        notes, contents.ticks_per_beat, TOGETHER_US * contents.ticks_per_beat / tempo);
    progression.chords = std::move(grouped.chords);
    progression.unnamed = grouped.unnamed;
    return progression;
}

}  // namespace midi
