/*
 * Turns a chord progression into the bytes of a single-track MIDI file. build_midi_file has the
 * theory library lay the chords out as note events in ticks, and track_events encodes those as
 * delta times and messages. The header and the track chunk are then written around the finished
 * track, because the chunk states its length before its data. The append functions add to the end
 * of the buffer they are given, so the order of calls is the order of bytes.
 */
#include "formats/midi_file.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "midi/messages.h"
#include "theory/timeline.h"

namespace formats {
namespace {

void append_text(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void append_event(Bytes& out, std::uint32_t delta, const midi::ShortMessage& message) {
    append_vlq(out, delta);
    const std::array<std::uint8_t, 3> bytes{message.status, message.data1, message.data2};
    // Writes message.size bytes and no more: a spare zero after a two-byte message would be read
    // as the next delta time.
    out.insert(out.end(), bytes.begin(), bytes.begin() + message.size);
}

// The chords' notes as the timeline places them on the file's grid; the clicks are the player's
// alone and stay out of the file.
Bytes track_events(const theory::Timeline& timeline, int program, int bpm) {
    Bytes track;
    if (bpm > 0) {
        const std::uint32_t tempo = tempo_us(bpm);
        append_vlq(track, 0);
        // The length byte 3, then the tempo high byte first: 500000 is written 07 A1 20.
        track.insert(track.end(),
                     {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(tempo >> 16),
                      static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)});
    }
    append_event(track, 0, midi::program_change(program));
    std::int64_t tick = 0;
    for (const theory::NoteEvent& event : timeline.events) {
        if (event.channel != theory::CHORD_CHANNEL) {
            continue;
        }
        // Times are stored as the distance from the last event written, so a skipped click leaves
        // tick alone. Events must come in order of time, or the difference turns negative and
        // wraps in the cast.
        append_event(track, static_cast<std::uint32_t>(event.at_ms - tick),
                     event.on ? midi::note_on(event.note, FILE_VELOCITY)
                              : midi::note_off(event.note, FILE_VELOCITY));
        tick = event.at_ms;
    }
    append_vlq(track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});  // End of Track
    return track;
}

}  // namespace

void append_be16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void append_be32(Bytes& out, std::uint32_t value) {
    append_be16(out, static_cast<std::uint16_t>(value >> 16));
    append_be16(out, static_cast<std::uint16_t>(value));
}

void append_vlq(Bytes& out, std::uint32_t value) {
    value &= 0x0FFFFFFF;
    int shift = 21;
    // Drops leading groups of zeros but keeps the last group, so 0 is one byte and 480 is 83 60.
    while (shift > 0 && (value >> shift) == 0) {
        shift -= 7;
    }
    for (; shift > 0; shift -= 7) {
        out.push_back(static_cast<std::uint8_t>(0x80 | ((value >> shift) & 0x7F)));
    }
    out.push_back(static_cast<std::uint8_t>(value & 0x7F));
}

std::uint32_t tempo_us(int bpm) {
    if (bpm <= 0) {
        return 500'000;  // the format's default, 120 beats per minute
    }
    // A bpm of 1 would give 60000000, more than three bytes hold, and is cut to MAX_TEMPO_US.
    return std::clamp<std::uint32_t>(60'000'000u / static_cast<std::uint32_t>(bpm), 1,
                                     MAX_TEMPO_US);
}

Bytes build_midi_file(std::span<const theory::SheetChord> chords, int program, int bpm,
                      theory::Voicing voicing, theory::Pattern pattern) {
    theory::Performance how;
    how.voicing = voicing;
    how.pattern = pattern;
    how.bpm = bpm;
    const Bytes track =
        track_events(theory::timeline_in_ticks(chords, how, TICKS_PER_BEAT), program, bpm);
    Bytes file;
    // 14 bytes of header chunk and 8 of the track chunk's name and length.
    file.reserve(22 + track.size());
    append_text(file, "MThd");
    append_be32(file, 6);
    append_be16(file, 0);  // format 0: a single track
    append_be16(file, 1);
    append_be16(file, TICKS_PER_BEAT);
    append_text(file, "MTrk");
    append_be32(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

Bytes build_midi_file(const theory::ChordList& chords, int program, int bpm,
                      theory::Voicing voicing) {
    return build_midi_file(theory::generated_chords(chords), program, bpm, voicing);
}

}  // namespace formats
