// The MIDI file's bytes: variable-length numbers, the header and track, the tempo, and long
// progressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "formats/midi_file.h"

namespace {

// Each byte carries seven bits, highest first, and all but the last have the top bit set: 480 is 3
// * 128 + 96, so 0x83 0x60. The values lie on both sides of each change in length, up to the
// largest that four bytes hold.
TEST(VariableLengthQuantity, EncodesEveryRange) {
    const std::vector<std::pair<std::uint32_t, formats::Bytes>> cases{
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {480, {0x83, 0x60}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [value, bytes] : cases) {
        formats::Bytes out;
        formats::append_vlq(out, value);
        EXPECT_EQ(out, bytes) << value;
    }
}

// The 22 bytes before the events: format 0, one track, 0x01E0 = 480 ticks a beat, then the track's
// length. track_size counts only what follows these bytes.
formats::Bytes header_and_track(std::uint32_t track_size) {
    formats::Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    formats::append_be32(out, track_size);
    return out;
}

// 54 bytes. Each event repeats its status byte, and only the first note-off of a chord carries the
// beat's 480 ticks; the others follow at 0.
const formats::Bytes c_then_dm_events{
    0x00, 0x90, 60,   64,  0x00, 0x90, 64,   64, 0x00, 0x90, 67,   64,      // C on
    0x83, 0x60, 0x80, 60,  64,   0x00, 0x80, 64, 64,   0x00, 0x80, 67, 64,  // one beat, C off
    0x00, 0x90, 62,   64,  0x00, 0x90, 65,   64, 0x00, 0x90, 69,   64,      // Dm on
    0x83, 0x60, 0x80, 62,  64,   0x00, 0x80, 65, 64,   0x00, 0x80, 69, 64,  // one beat, Dm off
    0x00, 0xFF, 0x2F, 0x00};                                                // End of Track

// 57 is 3 bytes of program change and the 54 of events. A tempo of 0 or below writes no Set Tempo.
TEST(MidiFile, HoldsTheChordsOneBeatEachWithoutATempo) {
    formats::Bytes expected = header_and_track(57);
    expected.insert(expected.end(), {0x00, 0xC0, 0x00});
    expected.insert(expected.end(), c_then_dm_events.begin(), c_then_dm_events.end());
    EXPECT_EQ(formats::build_midi_file({"C", "Dm"}, 0, 0), expected);
    EXPECT_EQ(formats::build_midi_file({"C", "Dm"}, 0, -40), expected);
}

TEST(MidiFile, RecordsTheTempoBeforeTheProgramChange) {
    // 90 BPM: 666666 microseconds a beat, 0x0A2C2A.
    formats::Bytes expected = header_and_track(64);
    // Set Tempo adds 7 bytes, hence 64 instead of 57.
    expected.insert(expected.end(), {0x00, 0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2A, 0x00, 0xC0, 24});
    expected.insert(expected.end(), c_then_dm_events.begin(), c_then_dm_events.end());
    EXPECT_EQ(formats::build_midi_file({"C", "Dm"}, 24, 90), expected);
}

TEST(MidiFile, ClampsTheTempoToWhatSetTempoHolds) {
    EXPECT_EQ(formats::tempo_us(120), 500000u);
    EXPECT_EQ(formats::tempo_us(3), 16777215u);  // 20 s a beat does not fit in three bytes
    // The lower bound is 1: a faster tempo would divide down to 0 microseconds.
    EXPECT_EQ(formats::tempo_us(60'000'000), 1u);
    EXPECT_EQ(formats::tempo_us(std::numeric_limits<int>::max()), 1u);
}

TEST(MidiFile, WritesFiveNotesForANinthAndAnEmptyTrackForNoChords) {
    const formats::Bytes ninth = formats::build_midi_file({"C9"}, 0, 0);
    // The lone 1 is the second byte of the 480-tick delta before the first note-off.
    EXPECT_EQ(ninth.size(), 22u + 3 + 5 * 4 + 5 * 4 + 1 + 4);
    // Counting 0x90 finds just the note-ons, because pitches and velocities stay below 0x80.
    EXPECT_EQ(std::count(ninth.begin(), ninth.end(), 0x90), 5);

    formats::Bytes empty = header_and_track(7);
    empty.insert(empty.end(), {0x00, 0xC0, 73, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(formats::build_midi_file(theory::ChordList{}, 73, 0), empty);
}

TEST(MidiFile, TrackLengthMatchesForLongProgressions) {
    const theory::ChordList chords(5000, "Bbmaj7");
    const formats::Bytes file = formats::build_midi_file(chords, 0, 120);
    // The length is big-endian, straight after "MTrk". Here it is 165014, too large for two bytes.
    const std::uint32_t length = (file[18] << 24) | (file[19] << 16) | (file[20] << 8) | file[21];
    EXPECT_EQ(length, file.size() - 22);
    // Each four-note chord takes 16 + 5 + 12 = 33 bytes; the 7 is Set Tempo, the 3 the program
    // change and the 4 the End of Track.
    EXPECT_EQ(length, 7u + 3 + 5000u * (4 * 4 + 5 + 3 * 4) + 4);
}

}  // namespace
