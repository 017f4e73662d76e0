// A Standard MIDI File read as a chord progression: the program's own files in every pattern, a
// hand-made file of two tracks, the tempo, and a refused file.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formats/midi_file.h"
#include "formats/midi_progression.h"
#include "support/lead_sheets.h"
#include "support/midi_bytes.h"
#include "theory/timeline.h"

namespace midi_progression_tests {
namespace {

formats::MidiProgression progression_of(const formats::Bytes& bytes) {
    const auto read = formats::read_midi_progression(bytes);
    if (const auto* error = std::get_if<formats::MidiReadError>(&read)) {
        ADD_FAILURE() << "refused at " << error->offset << ": " << error->what;
        return {};
    }
    return std::get<formats::MidiProgression>(read);
}

// The chords, each with its length in half beats: "C:2 G/B:4".
std::string text_of(const theory::SheetChords& chords) {
    std::string text;
    for (const theory::SheetChord& chord : chords) {
        text += (text.empty() ? "" : " ") + theory::symbol(chord) + ":" +
                std::to_string(chord.half_beats);
    }
    return text;
}

theory::SheetChords lasting(theory::SheetChords chords, const std::vector<int>& half_beats) {
    for (std::size_t i = 0; i < chords.size() && i < half_beats.size(); ++i) {
        chords[i].half_beats = half_beats[i];
    }
    return chords;
}

using support::file_of;

// A file of one Set Tempo, or none, then C E G struck together but for the B, `late` ticks after
// them; all let go a beat after the B.
formats::Bytes late_seventh(std::optional<std::uint32_t> tempo, std::uint32_t late,
                            std::uint16_t ticks_per_beat = 96) {
    formats::Bytes track;
    if (tempo) {
        track.insert(track.end(),
                     {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(*tempo >> 16),
                      static_cast<std::uint8_t>(*tempo >> 8), static_cast<std::uint8_t>(*tempo)});
    }
    track.insert(track.end(), {0x00, 0x90, 60, 90, 0x00, 64, 90, 0x00, 67, 90});
    formats::append_vlq(track, late);
    track.insert(track.end(), {71, 90});
    formats::append_vlq(track, ticks_per_beat);
    track.insert(track.end(),
                 {60, 0, 0x00, 64, 0, 0x00, 67, 0, 0x00, 71, 0, 0x00, 0xFF, 0x2F, 0x00});
    return file_of(0, {track}, ticks_per_beat);
}

TEST(MidiProgression, TheProgramsBlockFilesReadBackAsWritten) {
    struct Case {
        const char* line;
        std::vector<int> half_beats;
        int bpm;
    };
    for (const Case& c : std::vector<Case>{
             {"C G/B Am7 F/A Dm7 G7 C", {1, 2, 3, 4, 6, 8, 2}, 90},
             {"C C G G C", {2, 2, 4, 4, 1}, 120},  // struck again
             {"Cmaj7 Em7 A7 Dm9 G7sus4 Cadd9 Fm6 Bdim7", {2, 2, 2, 4, 2, 2, 8, 1}, 200},
             {"Bbmaj7 Eb/G Ab/C Db7 C#m F#7/A#", {8, 4, 2, 1, 3, 6}, 60},
             {"C/E G7/F Am/C D7/F# Dm7/C", {3, 2, 1, 4, 2}, 4},
             {"C", {8}, 300},
         }) {
        const theory::SheetChords written = lasting(support::typed(c.line), c.half_beats);
        const formats::MidiProgression read =
            progression_of(formats::build_midi_file(written, 0, c.bpm));
        EXPECT_EQ(read.chords, written) << c.line;
        EXPECT_EQ(read.bpm, c.bpm) << c.line;
        EXPECT_EQ(read.unnamed, 0u) << c.line;
    }
}

TEST(MidiProgression, GeneratedChordsReadBackAsTheySound) {
    // The generator's Dm9 sounds as a dominant ninth and its G13 as a triad: typed, D9 and G.
    const theory::SheetChords written =
        lasting(support::generated("Dm9 G13 Cmaj7 Am"), {4, 2, 8, 1});
    theory::SheetChords sounding;
    for (const theory::SheetChord& chord : written) {
        sounding.push_back(theory::as_typed(chord));
    }
    const formats::MidiProgression read = progression_of(formats::build_midi_file(written, 0, 100));
    EXPECT_EQ(read.chords, sounding);
    EXPECT_EQ(text_of(read.chords), "D9:4 G:2 Cmaj7:8 Am:1");
}

TEST(MidiProgression, TheOtherPatternsReadAsWellAsGroupingAllows) {
    using theory::Pattern;
    using theory::Voicing;
    struct Case {
        Pattern pattern;
        Voicing voicing;
        const char* line;
        std::vector<int> half_beats;
        const char* read;
    };
    for (const Case& c : std::vector<Case>{
             // a bass, then the rest on each later beat: as written
             {Pattern::bass_and_chord,
              Voicing::as_spelled,
              "C G/B Am7 F/A Dm7 G7 C",
              {1, 2, 3, 4, 6, 8, 2},
              "C:1 G/B:2 Am7:3 F/A:4 Dm7:6 G7:8 C:2"},
             {Pattern::bass_and_chord,
              Voicing::as_spelled,
              "C C Cmaj7 Em",
              {6, 6, 8, 8},
              "C:6 C:6 Cmaj7:8 Em:8"},
             {Pattern::bass_and_chord,
              Voicing::as_spelled,
              "C7 Edim F",
              {1, 2, 4},
              "C7:1 Edim:2 F:4"},
             // but half a beat that strikes just what the chord before struck over its bass
             {Pattern::bass_and_chord, Voicing::as_spelled, "C7 Edim F", {4, 1, 2}, "C7:5 F:2"},
             // long enough to sound every note: as written
             {Pattern::arpeggio,
              Voicing::as_spelled,
              "Dm7 G7 Cmaj7 C/E",
              {4, 4, 6, 8},
              "Dm7:4 G7:4 Cmaj7:6 C/E:8"},
             {Pattern::arpeggio,
              Voicing::as_spelled,
              "C G/B Am F",
              {3, 3, 4, 8},
              "C:3 G/B:3 Am:4 F:8"},
             {Pattern::arpeggio,
              Voicing::as_spelled,
              "Cmaj7 Em Am7 Fmaj7",
              {8, 8, 8, 8},
              "Cmaj7:8 Em:8 Am7:8 Fmaj7:8"},
             // rising on from C E G to A C E: two chords, not C6
             {Pattern::arpeggio, Voicing::as_spelled, "C Am F G", {3, 3, 4, 4}, "C:3 Am:3 F:4 G:4"},
             // the same chord again: a new chord where it starts before the last went round
             {Pattern::arpeggio, Voicing::as_spelled, "C C F", {4, 6, 4}, "C:4 C:6 F:4"},
             // but one chord, four beats at the most, where it went round just then
             {Pattern::arpeggio, Voicing::as_spelled, "C C F", {3, 6, 4}, "C:8 F:4"},
             // shorter than its notes: all of them, closer together, so still the chord
             {Pattern::arpeggio,
              Voicing::as_spelled,
              "C G/B Am F",
              {2, 2, 2, 2},
              "C:2 G/B:2 Am:2 F:2"},
             {Pattern::arpeggio, Voicing::as_spelled, "C F G C", {1, 2, 4, 8}, "C:1 F:2 G:4 C:8"},
             // struck again on every beat: a chord a beat, the last its remainder
             {Pattern::strum,
              Voicing::as_spelled,
              "C G/B Am F",
              {1, 2, 3, 8},
              "C:1 G/B:2 Am:2 Am:1 F:2 F:2 F:2 F:2"},
             {Pattern::strum, Voicing::as_spelled, "Cmaj7 Dm9", {2, 2}, "Cmaj7:2 Dm9:2"},
             // smooth voicing: a chord with another tone lowest as that inversion
             {Pattern::block, Voicing::smooth, "C F G C", {2, 2, 2, 2}, "C:2 F/C:2 G/B:2 C:2"},
             {Pattern::bass_and_chord,
              Voicing::smooth,
              "C/E F G7/B C",
              {1, 2, 4, 8},
              "C/E:1 F:2 G7/B:4 C:8"},
         }) {
        const formats::MidiProgression read = progression_of(formats::build_midi_file(
            lasting(support::typed(c.line), c.half_beats), 0, 120, c.voicing, c.pattern));
        std::string text = text_of(read.chords);
        if (read.unnamed > 0) {
            text += (text.empty() ? "?" : " ?") + std::to_string(read.unnamed);
        }
        EXPECT_EQ(text, c.read) << static_cast<int>(c.pattern) << " " << c.line;
    }
}

TEST(MidiProgression, AHandMadeFormatOneFileOfTwoTracks) {
    const formats::Bytes tempo_track{0x00, 0xFF, 0x03, 0x04, 'S',  'o',  'n',  'g',   // a name
                                     0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,  // 4/4
                                     0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,        // 100 BPM
                                     0x00, 0xFF, 0x2F, 0x00};
    const formats::Bytes notes{
        0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // SysEx: General MIDI on
        0x00, 0xC0, 0x00,                                // a program change
        0x00, 0x90, 60,   100,                           // C on channel 1, E by running status
        0x00, 64,   100,  0x00, 0x91, 67,   100,         // G on channel 2
        0x00, 0x99, 38,   100,                           // a snare on the drums': left out
        0x00, 0xFF, 0x01, 0x03, 'a',  'b',  'c',         // text
        0x81, 0x40, 0x80, 60,   0,    0x00, 64,   0,     // two beats on: C and E off
        0x00, 0x91, 67,   0,    0x00, 0x89, 38,   0,     // G off by a velocity of 0
        0x00, 0x91, 57,   100,                           // A below, on channel 2
        0x00, 0x90, 60,   100,  0x00, 65,   100,         // C and F on channel 1
        0x60, 0x90, 60,   0,    0x00, 65,   0,    0x00, 0x91, 57, 0,  // a beat on: all off
        0x00, 0xFF, 0x2F, 0x00};
    const formats::MidiProgression read = progression_of(file_of(1, {tempo_track, notes}));
    EXPECT_EQ(text_of(read.chords), "C:4 F/A:2");
    EXPECT_EQ(read.chords, lasting(support::typed("C F/A"), {4, 2}));
    EXPECT_EQ(read.bpm, 100);
    EXPECT_EQ(read.unnamed, 0u);
}

TEST(MidiProgression, TheTempoIsAWholeNumberOfBeatsAMinuteWithinTheRange) {
    struct Case {
        std::optional<std::uint32_t> tempo_us;
        std::optional<int> bpm;
    };
    for (const Case& c : std::vector<Case>{{500'000, 120},
                                           {461'538, 130},
                                           {462'000, 130},   // 129.87
                                           {1'600'000, 38},  // 37.5: half up
                                           {0xFFFFFF, 4},    // 3.58
                                           {1'001, 59'940},
                                           {1'000, 60'000},
                                           {999, 60'000},  // faster than the program plays
                                           {1, 60'000},
                                           {0, 60'000},
                                           {std::nullopt, std::nullopt}}) {
        const formats::MidiProgression read = progression_of(late_seventh(c.tempo_us, 0));
        EXPECT_EQ(read.bpm, c.bpm) << c.tempo_us.value_or(0);
        EXPECT_EQ(text_of(read.chords), "Cmaj7:2") << c.tempo_us.value_or(0);
    }
}

TEST(MidiProgression, NotesAreTogetherWithinThirtyMillisecondsAtTheFilesTempo) {
    // Ten ticks of 96 a beat: 52 ms at 120 BPM, 26 ms at 240.
    const formats::MidiProgression at_120 = progression_of(late_seventh(500'000, 10));
    EXPECT_EQ(text_of(at_120.chords), "C:2");
    EXPECT_EQ(at_120.unnamed, 1u);
    const formats::MidiProgression at_240 = progression_of(late_seventh(250'000, 10));
    EXPECT_EQ(text_of(at_240.chords), "Cmaj7:2");
    EXPECT_EQ(at_240.unnamed, 0u);
    const formats::MidiProgression no_tempo = progression_of(late_seventh(std::nullopt, 10));
    EXPECT_EQ(text_of(no_tempo.chords), "C:2");  // the format's 120
    // 5 ticks, 26 ms at 120: together
    EXPECT_EQ(text_of(progression_of(late_seventh(std::nullopt, 5)).chords), "Cmaj7:2");
    EXPECT_EQ(text_of(progression_of(late_seventh(std::nullopt, 6)).chords), "C:2");
    // A beat of 500 us is faster than the program plays: counted at 1000 us, the 30 ms are
    // 983010 ticks of 32767, not 1966020.
    EXPECT_EQ(text_of(progression_of(late_seventh(500, 983'010, 32'767)).chords), "Cmaj7:8");
    EXPECT_EQ(text_of(progression_of(late_seventh(500, 983'011, 32'767)).chords), "C:8");
}

TEST(MidiProgression, AFileOfNoChordsReadsAsNone) {
    const formats::Bytes tempo_only{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
                                    0x20, 0x00, 0xFF, 0x2F, 0x00};
    const formats::MidiProgression empty = progression_of(file_of(0, {tempo_only}));
    EXPECT_TRUE(empty.chords.empty());
    EXPECT_EQ(empty.bpm, 120);
    EXPECT_EQ(empty.unnamed, 0u);
    const formats::Bytes dyad{0x00, 0x90, 60, 90, 0x00, 64,   90,   0x60, 60,
                              0,    0x00, 64, 0,  0x00, 0xFF, 0x2F, 0x00};
    const formats::MidiProgression unnamed = progression_of(file_of(0, {dyad}));
    EXPECT_TRUE(unnamed.chords.empty());
    EXPECT_EQ(unnamed.unnamed, 1u);
}

TEST(MidiProgression, AFileTheReaderRefusesIsRefusedSo) {
    for (const formats::Bytes& bytes :
         {formats::Bytes{'M', 'T', 'h', 'd', 0, 0}, file_of(2, {}), formats::Bytes{}}) {
        const auto read = formats::read_midi_progression(bytes);
        const auto refused = formats::read_midi_file(bytes);
        ASSERT_TRUE(std::holds_alternative<formats::MidiReadError>(read));
        ASSERT_TRUE(std::holds_alternative<formats::MidiReadError>(refused));
        EXPECT_EQ(std::get<formats::MidiReadError>(read).offset,
                  std::get<formats::MidiReadError>(refused).offset);
        EXPECT_EQ(std::get<formats::MidiReadError>(read).what,
                  std::get<formats::MidiReadError>(refused).what);
    }
}

}  // namespace
}  // namespace midi_progression_tests
