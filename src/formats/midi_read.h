#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace formats {

// A note a Standard MIDI File plays: from its note on to its note off, in the file's ticks.
struct FileNote {
    std::int64_t start;
    std::int64_t end;
    int channel;  // counted from 0
    int note;
    bool operator==(const FileNote&) const = default;
};

// What a file holds that a progression can be read from.
struct MidiContents {
    int ticks_per_beat = 0;
    std::optional<std::uint32_t> tempo_us;  // the file's first Set Tempo, microseconds a quarter
    std::vector<FileNote> notes;            // by start, then by note; General MIDI's drums left out
};

// Why a file was refused, and at which byte.
struct MidiReadError {
    std::size_t offset;
    std::string what;
};

// The larger a file, the more it is refused at once, unread.
inline constexpr std::size_t MOST_MIDI_FILE_BYTES = 4 * 1024 * 1024;

// Reads a Standard MIDI File of format 0 or 1 with a tempo grid (not SMPTE time): every track's
// notes, whatever channel but the drums' (10), with running status, meta events, SysEx and chunks
// of other kinds passed over. A note still sounding as its track ends ends there; a note struck
// again while it sounds ends at its next note off, the first struck first. Reads nothing past the
// end of the bytes, whatever they hold, and refuses with the reason and where.
[[nodiscard]] std::variant<MidiContents, MidiReadError> read_midi_file(
    std::span<const std::uint8_t> bytes);

}  // namespace formats
