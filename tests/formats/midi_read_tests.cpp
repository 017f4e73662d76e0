// Reading a Standard MIDI File's notes: the program's own files, a hand-made file of two tracks
// with running status, meta events and SysEx, and every malformed file refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "formats/midi_file.h"
#include "formats/midi_read.h"
#include "support/lead_sheets.h"
#include "support/midi_bytes.h"

namespace {

using formats::FileNote;

formats::MidiContents contents(const formats::Bytes& bytes) {
    const auto read = formats::read_midi_file(bytes);
    if (const auto* error = std::get_if<formats::MidiReadError>(&read)) {
        ADD_FAILURE() << "refused at " << error->offset << ": " << error->what;
        return {};
    }
    return std::get<formats::MidiContents>(read);
}

TEST(MidiRead, TheProgramsOwnFileGivesBackItsNotesAndTempo) {
    theory::SheetChords chords = support::typed("C G/B");
    chords[0].half_beats = 4;
    const formats::MidiContents read = contents(formats::build_midi_file(chords, 0, 90));
    EXPECT_EQ(read.ticks_per_beat, 480);
    EXPECT_EQ(read.tempo_us, 60'000'000u / 90);
    EXPECT_EQ(read.notes, (std::vector<FileNote>{{0, 960, 0, 60},
                                                 {0, 960, 0, 64},
                                                 {0, 960, 0, 67},
                                                 {960, 1440, 0, 59},
                                                 {960, 1440, 0, 67},
                                                 {960, 1440, 0, 74}}));
}

using support::file_of;

TEST(MidiRead, AFormatOneFileWithRunningStatusMetaSysExAndDrums) {
    const formats::Bytes tempo_track{0x00, 0xFF, 0x03, 0x04, 'S',  'o',  'n',  'g',  // a name
                                     0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // 120 BPM
                                     0x00, 0xFF, 0x2F, 0x00};
    const formats::Bytes notes{
        0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7,  // SysEx: GM on
        0x00, 0x92, 60,   80,                // C on channel 3, then E and G by running status
        0x00, 64,   80,   0x00, 67,   80,   0x00, 0x99, 36,   100,  // a bass drum: left out
        0x60, 0x92, 60,   0,                                        // note on at velocity 0 ends C
        0x00, 64,   0,    0x00, 0x82, 67,   64,   0x00, 0xC2, 5,  // a program change: one data byte
        0x30, 0x92, 62,   70,                 // D, still sounding as the track ends
        0x30, 0xFF, 0x2F, 0x00, 0x42, 0x42};  // after the end: not read
    const formats::MidiContents read = contents(file_of(1, {tempo_track, notes}));
    EXPECT_EQ(read.ticks_per_beat, 96);
    EXPECT_EQ(read.tempo_us, 500'000u);
    EXPECT_EQ(read.notes, (std::vector<FileNote>{
                              {0, 96, 2, 60}, {0, 96, 2, 64}, {0, 96, 2, 67}, {144, 192, 2, 62}}));
}

TEST(MidiRead, AMalformedFileIsRefusedWithWhereAndWhy) {
    const formats::Bytes good = file_of(0, {{0x00, 0x90, 60, 90, 0x60, 0x80, 60, 0}});
    struct Case {
        std::string what;
        formats::Bytes bytes;
        std::size_t offset;
        std::string reason;
    };
    formats::Bytes truncated = good;
    truncated.resize(truncated.size() - 2);
    formats::Bytes long_chunk = good;
    long_chunk[21] = 0x40;  // the track says it is longer than the file
    const std::vector<Case> cases{
        {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 6}, 0, "not a Standard MIDI File"},
        {"empty", {}, 0, "not a Standard MIDI File"},
        {"header cut short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, 4, "header"},
        {"format 2", file_of(2, {}), 8, "format 2"},
        {"SMPTE", file_of(0, {}, 0xE728), 12, "SMPTE"},
        {"a track missing",
         [] {
             formats::Bytes b = file_of(1, {});
             b[11] = 2;  // two tracks announced, none there
             return b;
         }(),
         14, "0 of its 2 tracks"},
        {"a chunk's name cut short",
         [] {
             formats::Bytes b = file_of(0, {});
             b[11] = 1;
             b.insert(b.end(), {'M', 'T', 'r'});
             return b;
         }(),
         14, "ends in a chunk's name"},
        {"a chunk past the end", long_chunk, 18, "longer than the rest"},
        {"a file cut short", truncated, 18, "longer than the rest"},
        {"a number over four bytes", file_of(0, {{0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1}}), 22,
         "more than four bytes"},
        {"data with no status", file_of(0, {{0x00, 60, 90}}), 23, "no status"},
        {"a system message", file_of(0, {{0x00, 0xF2, 0, 0}}), 23, "system message"},
        {"an event past its track",
         [] {
             formats::Bytes b = file_of(0, {{0x00, 0x90, 60, 90}, {0x00, 0xFF, 0x2F, 0x00}});
             b[21] = 3;  // the first track's chunk ends inside its event
             return b;
         }(),
         23, "past the end of its track"},
    };
    for (const Case& c : cases) {
        const auto read = formats::read_midi_file(c.bytes);
        const auto* error = std::get_if<formats::MidiReadError>(&read);
        ASSERT_NE(error, nullptr) << c.what << " was read";
        EXPECT_EQ(error->offset, c.offset) << c.what << ": " << error->what;
        EXPECT_NE(error->what.find(c.reason), std::string::npos) << c.what << ": " << error->what;
    }
    const formats::Bytes huge(formats::MOST_MIDI_FILE_BYTES + 1, 0);
    EXPECT_TRUE(std::holds_alternative<formats::MidiReadError>(formats::read_midi_file(huge)));
}

}  // namespace
