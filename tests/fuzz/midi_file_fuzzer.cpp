// The MIDI file builder on any chords and any tempo and program: the bytes must read back, with a
// reader written apart from the builder, as a valid one-track file whose events are exactly the
// chords' spelling, one per beat.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "formats/midi_file.h"
#include "fuzz_check.h"

namespace {

// One message as read from the track. The status is kept whole, type and channel together, and
// tempo stays 0 except for a tempo event.
struct Event {
    std::uint32_t delta;
    std::uint8_t status;  // 0xFF for a meta event
    std::uint8_t a = 0;   // data 1, or the meta type
    std::uint8_t b = 0;   // data 2
    std::uint32_t tempo = 0;
};

// A cursor over bytes it does not own. Every read goes through byte(), so a truncated file fails a
// check there instead of reading past the end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool at_end() const { return pos_ == bytes_.size(); }
    std::uint8_t byte() {
        FUZZ_CHECK(pos_ < bytes_.size());
        return bytes_[pos_++];
    }
    std::uint32_t big_endian(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }
    // Seven bits a byte, highest first, with the top bit set on all but the last. A beat of 480
    // ticks is 0x83 0x60: 3 << 7 is 384, plus 96.
    std::uint32_t vlq() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        FUZZ_CHECK(!"a variable-length quantity longer than four bytes");
        return 0;
    }
    void expect_text(const char* text) {
        for (const char* c = text; *c != '\0'; ++c) {
            FUZZ_CHECK(byte() == static_cast<std::uint8_t>(*c));
        }
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

std::vector<Event> read_track(const formats::Bytes& file) {
    Reader in(file);
    in.expect_text("MThd");
    FUZZ_CHECK(in.big_endian(4) == 6);
    FUZZ_CHECK(in.big_endian(2) == 0);  // format 0
    FUZZ_CHECK(in.big_endian(2) == 1);  // one track
    FUZZ_CHECK(in.big_endian(2) == 480);
    in.expect_text("MTrk");
    const std::uint32_t length = in.big_endian(4);
    // The 22 bytes before the events are the 14 of the header chunk, then the track's 4-byte tag
    // and this 4-byte length.
    FUZZ_CHECK(length == file.size() - 22);

    std::vector<Event> events;
    bool ended = false;
    while (!in.at_end()) {
        FUZZ_CHECK(!ended);  // nothing may follow End of Track
        // Braces evaluate their initialisers left to right, so the delta is read before the
        // status; function arguments would not promise that order.
        Event event{in.vlq(), in.byte()};
        FUZZ_CHECK(event.status & 0x80);  // no running status
        if (event.status == 0xFF) {
            event.a = in.byte();
            const std::uint32_t size = in.vlq();
            if (event.a == 0x51) {
                FUZZ_CHECK(size == 3);
                event.tempo = in.big_endian(3);
            } else {
                FUZZ_CHECK(event.a == 0x2F && size == 0);
                ended = true;
            }
        } else {
            FUZZ_CHECK((event.status & 0x0F) == 0);  // channel 0
            const std::uint8_t kind = event.status & 0xF0;
            FUZZ_CHECK(kind == 0x80 || kind == 0x90 || kind == 0xC0);
            event.a = in.byte();
            FUZZ_CHECK(event.a < 0x80);
            // A program change carries one data byte, a note on or off two. Reading a second here
            // would swallow the next event's delta.
            if (kind != 0xC0) {
                event.b = in.byte();
                FUZZ_CHECK(event.b < 0x80);
            }
        }
        events.push_back(event);
    }
    FUZZ_CHECK(ended);
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    std::int32_t bpm = 0;
    // The first four bytes become any 32-bit value, zero and negatives included.
    std::memcpy(&bpm, data, sizeof bpm);
    const int program = data[4] & 0x7F;
    theory::ChordList chords;
    std::string chord;
    for (std::size_t i = 5; i < size; ++i) {
        if (data[i] == '\n') {
            chords.push_back(chord);
            chord.clear();
        } else {
            chord += static_cast<char>(data[i]);
        }
    }
    // The last chord has no newline to push it. "C\n" gives "C" and an empty chord; five bytes
    // exactly give no chords at all.
    if (size > 5) {
        chords.push_back(chord);
    }

    const std::vector<Event> events = read_track(formats::build_midi_file(chords, program, bpm));
    std::size_t e = 0;
    // Without a positive tempo no tempo event is expected, so the program change must come first.
    if (bpm > 0) {
        FUZZ_CHECK(events.at(e).status == 0xFF && events[e].a == 0x51 && events[e].delta == 0);
        FUZZ_CHECK(events[e].tempo >= 1 && events[e].tempo <= 0xFFFFFF);
        // Microseconds a beat, held to the event's three bytes: 120 gives 500000, 3 gives 20000000
        // and is cut to 16777215, and anything above 60000000 divides to 0 and is raised to 1.
        FUZZ_CHECK(
            events[e].tempo ==
            std::clamp<std::uint32_t>(60'000'000u / static_cast<std::uint32_t>(bpm), 1, 0xFFFFFF));
        ++e;
    }
    FUZZ_CHECK(events.at(e).status == 0xC0 && events[e].a == program && events[e].delta == 0);
    ++e;
    for (const std::string& symbol : chords) {
        const std::vector<int> notes = theory::chord_to_notes(symbol);
        for (int note : notes) {
            const Event& on = events.at(e++);
            FUZZ_CHECK(on.status == 0x90 && on.a == note && on.b == 64 && on.delta == 0);
        }
        // Only the first note off carries the beat's 480 ticks; the others follow at delta 0, so
        // the chord ends together and the next starts at once.
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const Event& off = events.at(e++);
            FUZZ_CHECK(off.status == 0x80 && off.a == notes[i] && off.b == 64);
            FUZZ_CHECK(off.delta == (i == 0 ? 480u : 0u));
        }
    }
    // The count is compared first, so events[e] is read only when exactly one event, the End of
    // Track, is left.
    FUZZ_CHECK(e + 1 == events.size() && events[e].status == 0xFF && events[e].delta == 0);
    return 0;
}
