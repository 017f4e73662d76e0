/*
 * Reads a MIDI file's bytes into notes, a tempo and a tick grid. read_midi_file checks the size,
 * then read_file walks the chunks and hands the tracks to read_track. They share one cursor, whose
 * reads check the bounds and throw a Refusal rather than run past the end. read_midi_file catches
 * it and returns an error, so a refusal discards the notes gathered so far.
 */
#include "formats/midi_read.h"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>
#include <utility>

namespace formats {
namespace {

// Channel 10 counted from 0; its note numbers choose percussion sounds rather than pitches.
constexpr int DRUM_CHANNEL = 9;

// A refusal thrown within the reader and turned into its answer.
struct Refusal {
    std::size_t offset;
    std::string what;
};

// A cursor over the caller's bytes, which it views without copying, so they must outlive it. at_
// never passes the size, which keeps the subtraction in left() from wrapping.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] std::size_t at() const { return at_; }
    [[nodiscard]] std::size_t left() const { return bytes_.size() - at_; }
    std::uint8_t byte(const char* what) {
        if (at_ >= bytes_.size()) {
            throw Refusal{at_, std::string("the file ends in ") + what};
        }
        return bytes_[at_++];
    }
    std::uint32_t big_endian(int count, const char* what) {
        // Holds four bytes at the most, as a fifth would push the first out. 01 E0 reads as 480.
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 8) | byte(what);
        }
        return value;
    }
    // A variable-length number: four bytes at the most.
    std::uint32_t vlq(const char* what) {
        // Kept so that a refusal points at the number's first byte rather than its last.
        const std::size_t from = at_;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte(what);
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        throw Refusal{from,
                      std::string("a variable-length number of more than four bytes in ") + what};
    }
    void skip(std::size_t count, const char* what) {
        // Compared with what is left instead of adding count to at_, a sum that could overflow.
        if (count > left()) {
            throw Refusal{at_, std::string("the file ends in ") + what};
        }
        at_ += count;
    }
    // Looks without moving the cursor, and is false when too few bytes are left.
    [[nodiscard]] bool text(std::string_view expected) const {
        return left() >= expected.size() &&
               std::equal(expected.begin(), expected.end(),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// One track's events, from `end` minus its length to `end`.
void read_track(Bytes& in, std::size_t end, MidiContents& out) {
    std::int64_t tick = 0;
    // 0 stands for no running status, which no real status byte can be, as those start at 0x80.
    std::uint8_t running = 0;
    std::map<std::pair<int, int>, std::deque<std::int64_t>>
        sounding;  // struck, by channel and note
    while (in.at() < end) {
        tick += in.vlq("an event's time");
        const std::size_t event = in.at();
        std::uint8_t status = in.byte("an event");
        std::optional<std::uint8_t> first;
        if (status < 0x80) {
            if (running == 0) {
                throw Refusal{event, "a data byte with no status before it"};
            }
            // The byte just read is already the first data byte, so it is kept for d1. After 90 3C
            // 40, a delta time and 3E 40 strike another note.
            first = status;
            status = running;
        }
        if (status == 0xFF) {
            running = 0;
            const std::uint8_t type = in.byte("a meta event");
            const std::uint32_t length = in.vlq("a meta event's length");
            // The first tempo met in file order wins, across tracks. Later ones, and one of
            // another length, are skipped like other meta events.
            if (type == 0x51 && length == 3 && !out.tempo_us) {
                out.tempo_us = in.big_endian(3, "a tempo");
            } else {
                in.skip(length, "a meta event");
            }
            if (type == 0x2F) {
                break;  // End of Track: what follows in the chunk is not read
            }
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            in.skip(in.vlq("a SysEx message's length"), "a SysEx message");
        } else if (status >= 0xF0) {
            throw Refusal{event, "a system message that a file cannot hold"};
        } else {
            running = status;
            const int kind = status & 0xF0;
            const int channel = status & 0x0F;
            const std::uint8_t d1 = first ? *first : in.byte("a channel message");
            // Program change and channel pressure carry one data byte; reading a second would
            // swallow the next delta time.
            const std::uint8_t d2 = kind == 0xC0 || kind == 0xD0 ? 0 : in.byte("a channel message");
            if (d1 >= 0x80 || d2 >= 0x80) {
                throw Refusal{event, "a channel message with a status byte for data"};
            }
            // Drums are dropped after their data bytes are read, so the cursor stands at the next
            // event and the running status is up to date.
            if (channel == DRUM_CHANNEL) {
                continue;
            }
            // A note on with velocity 0 counts as a note off and falls to the next branch.
            if (kind == 0x90 && d2 > 0) {
                sounding[{channel, d1}].push_back(tick);
            } else if (kind == 0x80 || kind == 0x90) {
                std::deque<std::int64_t>& struck = sounding[{channel, d1}];
                // A note off with nothing sounding is ignored. Strikes at 0 and 240 with offs at
                // 480 and 720 give 0 to 480 and 240 to 720.
                if (!struck.empty()) {
                    out.notes.push_back({struck.front(), tick, channel, d1});
                    struck.pop_front();
                }
            }
        }
        // Reads are bounded by the file and not by the chunk, so an event may have run into the
        // next chunk.
        if (in.at() > end) {
            throw Refusal{event, "an event that goes on past the end of its track"};
        }
    }
    for (const auto& [key, struck] : sounding) {
        for (const std::int64_t start : struck) {
            out.notes.push_back({start, tick, key.first, key.second});
        }
    }
}

MidiContents read_file(Bytes& in) {
    if (!in.text("MThd")) {
        throw Refusal{0, "not a Standard MIDI File (no MThd header)"};
    }
    in.skip(4, "the header");
    const std::uint32_t header = in.big_endian(4, "the header's length");
    if (header < 6 || header > in.left()) {
        throw Refusal{4, "a header of the wrong length"};
    }
    // A header may be longer than the six bytes read here; the rest is skipped below.
    const std::size_t header_end = in.at() + header;
    const std::uint32_t format = in.big_endian(2, "the header");
    const std::uint32_t tracks = in.big_endian(2, "the header");
    const std::uint32_t division = in.big_endian(2, "the header");
    if (format > 1) {
        throw Refusal{
            8, "a file of format " + std::to_string(format) + ": only formats 0 and 1 are read"};
    }
    // The top bit marks SMPTE time, so an accepted division is 1 to 32767.
    if ((division & 0x8000) != 0 || division == 0) {
        throw Refusal{12, "a file timed in SMPTE frames rather than beats"};
    }
    in.skip(header_end - in.at(), "the header");
    MidiContents out;
    out.ticks_per_beat = static_cast<int>(division);
    std::uint32_t read = 0;
    // Chunks of other kinds do not count towards the header's number of tracks, and anything after
    // the last track is left unread.
    while (read < tracks) {
        if (in.left() == 0) {
            throw Refusal{in.at(), "the file ends after " + std::to_string(read) + " of its " +
                                       std::to_string(tracks) + " tracks"};
        }
        const bool track = in.text("MTrk");
        in.skip(4, "a chunk's name");
        const std::size_t length_at = in.at();
        const std::uint32_t length = in.big_endian(4, "a chunk's length");
        // Checked before end is worked out, so end cannot lie beyond the file.
        if (length > in.left()) {
            throw Refusal{length_at, "a chunk longer than the rest of the file"};
        }
        const std::size_t end = in.at() + length;
        if (track) {
            read_track(in, end, out);
            ++read;
        }
        // Passes over what follows End of Track, or the whole of a chunk that is not a track.
        in.skip(end - in.at(), "a chunk");
    }
    // End and channel settle ties, so the order does not depend on which track a note came from.
    std::ranges::sort(out.notes, [](const FileNote& a, const FileNote& b) {
        return std::tie(a.start, a.note, a.end, a.channel) <
               std::tie(b.start, b.note, b.end, b.channel);
    });
    return out;
}

}  // namespace

std::variant<MidiContents, MidiReadError> read_midi_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MOST_MIDI_FILE_BYTES) {
        return MidiReadError{
            0, "a file larger than " + std::to_string(MOST_MIDI_FILE_BYTES / 1024 / 1024) + " MB"};
    }
    Bytes in(bytes);
    try {
        return read_file(in);
    } catch (const Refusal& refusal) {
        return MidiReadError{refusal.offset, refusal.what};
    }
}

}  // namespace formats
