// Notes read as chords: struck together within the limit or held across a beat, struck again,
// lengths rounded on the beat grid, inversions named as the piano tab names them, and what no
// chord name fits.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "formats/note_groups.h"
#include "support/lead_sheets.h"
#include "theory/naming.h"

namespace note_groups_tests {
namespace {

using formats::PlayedNote;

// Ticks in a beat for every case that goes through read_text. A half beat is therefore 240 ticks,
// the unit of the numbers after the colons: a chord from 0 to 960 reads as ":4".
constexpr std::int64_t BEAT = 480;
// At 120 BPM a beat lasts 500 ms, so 30 ms is 480 * 30 / 500 = 28.8 ticks, cut to 28. The limit
// itself still counts as together: a note 28 ticks later joins the chord, one 29 ticks later does
// not.
constexpr std::int64_t TOGETHER = 28;  // 30 ms at 120 BPM, the fraction dropped

// Notes struck together at `start`, sounding until `end`.
void add(std::vector<PlayedNote>& notes, std::int64_t start, std::int64_t end,
         std::initializer_list<int> struck) {
    // Appends without clearing, so a caller can put a second chord after notes already in the
    // list.
    for (int note : struck) {
        notes.push_back({start, end, note});
    }
}

// The chords read, each with its length in half beats, and the unnamed groups: "C:2 G/B:4 ?1".
std::string read_text(const std::vector<PlayedNote>& notes) {
    // Grid and limit are fixed here; tests that need other values call group_chords themselves.
    const formats::GroupedChords read = formats::group_chords(notes, BEAT, TOGETHER);
    std::string text;
    for (const theory::SheetChord& chord : read.chords) {
        text += (text.empty() ? "" : " ") + theory::symbol(chord) + ":" +
                std::to_string(chord.half_beats);
    }
    // The count is written only when it is not zero, so an expected text without "?" also asserts
    // that every group got a name. It comes last wherever the unnamed group stood in time, and no
    // notes at all would give an empty text.
    if (read.unnamed > 0) {
        text += (text.empty() ? "?" : " ?") + std::to_string(read.unnamed);
    }
    return text;
}

struct Case {
    const char* what;
    std::vector<PlayedNote> notes;
    const char* read;
};

void expect_reads(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // The left side is a std::string, so the expected literal is compared by its characters,
        // not by its address. EXPECT rather than ASSERT lets the remaining cases run after one
        // fails.
        EXPECT_EQ(read_text(c.notes), c.read) << c.what;
    }
}

// Notes struck together, from `start` to `end`.
struct Strike {
    std::int64_t start;
    std::int64_t end;
    std::vector<int> notes;
};

// Keeps the order of the strikes and of the notes in them, with no sorting, so a case can hand
// group_chords a later note before an earlier one.
std::vector<PlayedNote> notes_of(const std::vector<Strike>& strikes) {
    std::vector<PlayedNote> notes;
    for (const Strike& strike : strikes) {
        for (int note : strike.notes) {
            notes.push_back({strike.start, strike.end, note});
        }
    }
    return notes;
}

// The limit runs from each note to the one before it, not from the first: strikes at 0, 20, 40 and
// 60 make one Cmaj7 although the last comes 60 ticks after the first. The bass is the lowest
// pitch, not the earliest: 48 struck at 20 under 64 and 67 still gives a plain C.
TEST(NoteGroups, NotesStartingWithinTheLimitOfEachOtherAreOneChord) {
    expect_reads({
        {"at once", notes_of({{0, 480, {60, 64, 67}}}), "C:2"},
        {"the seventh at the limit", notes_of({{0, 480, {60, 64, 67}}, {28, 480, {71}}}),
         "Cmaj7:2"},
        {"the seventh past it: a group of its own, which no chord takes",
         notes_of({{0, 480, {60, 64, 67}}, {29, 480, {71}}}), "C:2 ?1"},
        {"strummed, each within the limit of the one before",
         notes_of({{0, 480, {60}}, {20, 480, {64}}, {40, 480, {67}}, {60, 480, {71}}}), "Cmaj7:2"},
        {"written in any order", notes_of({{28, 480, {71}}, {0, 480, {67, 60, 64}}}), "Cmaj7:2"},
        {"the bass a moment late", notes_of({{0, 480, {64, 67}}, {20, 480, {48}}}), "C:2"},
        {"strummed from the top down",
         notes_of({{0, 480, {67}}, {15, 480, {64}}, {30, 480, {60}}, {45, 480, {52}}}), "C/E:2"},
        {"doubled", notes_of({{0, 480, {48, 60, 64, 67, 72}}}), "C:2"},
    });
}

// A held note counts in the next chord only if it lasts well into it, lies below it and makes a
// name with it. Note 36 held to 1920 turns the F struck at 960 into F/C, but ending at 1200, half
// a beat in, it leaves a plain F. The D at 74, held above the F, does not change that name and is
// counted as unnamed itself.
TEST(NoteGroups, ANoteHeldAcrossABeatJoinsTheChordStruckOverIt) {
    expect_reads({
        {"a bass held while the rest comes on the next beat",
         notes_of({{0, 960, {48}}, {480, 960, {64, 67}}}), "C:4"},
        {"the bass held under the next chord too: a pedal",
         notes_of({{0, 1920, {36}}, {0, 960, {60, 64, 67}}, {960, 1920, {65, 69, 72}}}),
         "C:4 F/C:4"},
        {"held half a beat into the next chord: let go, not held",
         notes_of({{0, 1200, {36}}, {0, 960, {60, 64, 67}}, {960, 1920, {65, 69, 72}}}), "C:4 F:4"},
        {"a melody note held above the next chord leaves its name alone",
         notes_of({{0, 960, {60, 64, 67}}, {480, 1440, {74}}, {960, 1920, {65, 69, 72}}}),
         "C:4 F:4 ?1"},
        {"a held note that would make no chord with it",
         notes_of({{0, 1920, {37}}, {0, 960, {61, 65, 68}}, {960, 1920, {60, 64, 67}}}),
         "Db:4 C:4"},
    });
}

// What is struck again starts a new chord if it can be named alone. E and G over a C are only two
// pitch classes, so the C runs on to 960 and reads ":4"; E, G and B out of a Cmaj7 are an Em, so a
// new chord begins at 480.
TEST(NoteGroups, AChordStruckAgainIsANewChord) {
    expect_reads({
        {"after its notes end", notes_of({{0, 480, {60, 64, 67}}, {480, 960, {60, 64, 67}}}),
         "C:2 C:2"},
        {"while they sound", notes_of({{0, 960, {60, 64, 67}}, {480, 960, {60, 64, 67}}}),
         "C:2 C:2"},
        {"a part of it struck again is not",
         notes_of({{0, 960, {60, 64, 67}}, {480, 960, {64, 67}}}), "C:4"},
        {"a chord within it is", notes_of({{0, 480, {60, 64, 67, 71}}, {480, 960, {64, 67, 71}}}),
         "Cmaj7:2 Em:2"},
        {"parts of it struck again, then the next chord: not a bass to the next",
         notes_of({{0, 480, {48, 52, 55}}, {480, 960, {64, 67}}, {960, 1440, {65, 69, 72}}}),
         "C:4 F:2"},
    });
}

// Half beats are ticks / 240, rounded and kept within 1 to 8. 359 ticks is 1.496 and gives 1, 360
// is exactly 1.5 and goes up to 2; 20 ticks is raised to 1, and 2880, which is 12 half beats, is
// cut to 8.
TEST(NoteGroups, LengthsAreRoundedToTheNearestHalfBeat) {
    struct Length {
        std::int64_t ticks;
        int half_beats;
    };
    for (const Length& length : std::vector<Length>{{240, 1},
                                                    {480, 2},
                                                    {720, 3},
                                                    {1440, 6},
                                                    {1920, 8},
                                                    {336, 1},  // 0.7 beat
                                                    {384, 2},  // 0.8 beat
                                                    {359, 1},
                                                    {360, 2},   // three quarters of a beat
                                                    {20, 1},    // never none
                                                    {2880, 8},  // six beats: four at the most
                                                    {std::int64_t{1} << 40, 8}}) {
        // as the last chord, to its notes' end; and as one before another, to its start
        std::vector<PlayedNote> notes = notes_of({{0, length.ticks, {60, 64, 67}}});
        const formats::GroupedChords last = formats::group_chords(notes, BEAT, TOGETHER);
        // ASSERT, because the next line indexes the chord; a failure here ends the whole test, not
        // just this row.
        ASSERT_EQ(last.chords.size(), 1u) << length.ticks;
        EXPECT_EQ(last.chords[0].half_beats, length.half_beats) << length.ticks;
        // At 20 ticks a second chord would fall within the limit of 28 and merge with the first,
        // so the check for two chords below could not hold.
        if (length.ticks <= TOGETHER) {
            continue;  // the next chord would be struck with it
        }
        // The G starts on the very tick where the C's notes end, so the C must get the same length
        // whether its own end or the next start closes it.
        add(notes, length.ticks, length.ticks + 480, {55, 59, 62});
        const formats::GroupedChords first = formats::group_chords(notes, BEAT, TOGETHER);
        ASSERT_EQ(first.chords.size(), 2u) << length.ticks;
        EXPECT_EQ(first.chords[0].half_beats, length.half_beats) << length.ticks;
    }
}

// Chord starts settle on half beats, so small shifts do not add up. Starts at 10, 470 and 950 fall
// on half beats 0, 2 and 4, and the end at 1450 on 6, giving 2, 2 and 2. In the first case 336
// falls on 1 and 960 on 4, which leaves the G three.
TEST(NoteGroups, ChordsKeepTheirPlacesOnTheBeatGrid) {
    expect_reads({
        {"0.7 beat, then the next to the beat after",
         notes_of({{0, 336, {60, 64, 67}}, {336, 960, {55, 59, 62}}}), "C:1 G:3"},
        {"a little early and late",
         notes_of({{10, 470, {60, 64, 67}}, {470, 950, {55, 59, 62}}, {950, 1450, {53, 57, 60}}}),
         "C:2 G:2 F:2"},
        {"a rest belongs to the chord before",
         notes_of({{0, 240, {60, 64, 67}}, {960, 1440, {55, 59, 62}}}), "C:4 G:2"},
        {"silence before the first chord is no one's", notes_of({{1920, 2400, {60, 64, 67}}}),
         "C:2"},
    });
}

TEST(NoteGroups, InversionsAreNamedAsThePianoTabNamesThem) {
    struct Named {
        std::vector<int> notes;
        const char* name;     // as identify_chord names them
        const char* written;  // the symbol of the chord read: a bass the root table lacks by pitch
    };
    for (const Named& named :
         std::vector<Named>{{{52, 60, 67}, "C/E", "C/E"},
                            {{55, 60, 64}, "C/G", "C/G"},
                            {{59, 67, 74}, "G/B", "G/B"},
                            {{65, 67, 71, 74}, "G7/F", "G7/F"},
                            {{54, 62, 69, 72}, "D7/F#", "D7/F#"},
                            {{57, 60, 64}, "Am", "Am"},
                            {{60, 64, 67, 70, 74}, "C9", "C9"},
                            {{58, 62, 65, 69}, "Bbmaj7", "Bbmaj7"},
                            {{61, 64, 68}, "C#m", "C#m"},
                            {{48, 56, 63}, "Ab/C", "Ab/C"},
                            {{60, 64, 67, 69, 74}, "C6/9", "C6/9"},
                            {{52, 60, 64, 67, 69, 74}, "C6/9/E", "C6/9/E"},
                            {{59, 61, 65, 68}, "Db7/Cb", "Db7/B"},
                            {{48, 61, 64, 68}, "C#m(maj7)/B#", "C#m(maj7)/C"}}) {
        std::vector<PlayedNote> notes;
        for (int note : named.notes) {
            notes.push_back({0, 480, note});
        }
        // The result is dereferenced directly, so each row needs notes that identify_chord can
        // name.
        EXPECT_EQ(theory::identify_chord(named.notes)->name, named.name);
        const formats::GroupedChords read = formats::group_chords(notes, BEAT, TOGETHER);
        ASSERT_EQ(read.chords.size(), 1u) << named.name;
        EXPECT_EQ(theory::symbol(read.chords[0]), named.written);
        // read by the vocabulary, a beat long, the bass spelled as named
        const std::string name = named.name;
        // The last slash is the one that can start a bass: "C6/9/E" splits into "C6/9" and "E". In
        // plain "C6/9" the last slash belongs to the quality, so the tail "/9" is ruled out below.
        // The npos test must come first, as substr would throw on that position.
        const std::size_t slash = name.rfind('/');
        const bool over_bass = slash != std::string::npos && name.substr(slash) != "/9";
        // The bass is built from its letters because the symbol loses the spelling: the chord
        // named "Db7/Cb" keeps Cb, though its symbol is written "Db7/B".
        const theory::SheetChord expected =
            over_bass ? theory::with_bass(support::typed(name.substr(0, slash)).at(0),
                                          theory::root_letters(name.substr(slash + 1)))
                      : support::typed(name).at(0);
        EXPECT_EQ(read.chords[0], expected) << named.name;
    }
}

// An unnamed group adds to the count but does not end the chord before it: with a group at 480 and
// a G at 960, the C still reads ":4". With no chord before it, its time is dropped, so a C struck
// at 480 and ending at 960 reads ":2", not ":4".
TEST(NoteGroups, GroupsNoNameFitsAreCountedAndTheirTimeGoesToTheChordBefore) {
    expect_reads({
        {"two pitch classes", notes_of({{0, 480, {60, 64}}}), "?1"},
        {"one, in octaves", notes_of({{0, 480, {48, 60, 72}}}), "?1"},
        {"a set the vocabulary does not know", notes_of({{0, 480, {60, 61, 62}}}), "?1"},
        {"between two chords",
         notes_of({{0, 480, {60, 64, 67}}, {480, 960, {62, 66}}, {960, 1440, {55, 59, 62}}}),
         "C:4 G:2 ?1"},
        {"after the last, to its end", notes_of({{0, 480, {60, 64, 67}}, {480, 1440, {61, 62}}}),
         "C:6 ?1"},
        {"before the first: the first starts where it is struck",
         notes_of({{0, 480, {72, 76}}, {480, 960, {60, 64, 67}}}), "C:2 ?1"},
        {"a melody over a chord",
         notes_of({{0, 1920, {48, 52, 55}}, {480, 960, {74}}, {960, 1440, {77}}}), "C:8 ?2"},
    });
}

TEST(NoteGroups, NothingReadsAsNothing) {
    const formats::GroupedChords read = formats::group_chords({}, BEAT, TOGETHER);
    EXPECT_TRUE(read.chords.empty());
    EXPECT_EQ(read.unnamed, 0u);
}

// The notes include ends before starts, pitches outside 0..127 and a span from INT64_MIN to
// INT64_MAX, whose length does not fit in 64 bits.
TEST(NoteGroups, AnyNotesOnAnyGridReadWithoutFault) {
    const std::vector<PlayedNote> odd{{-50, -10, 60},
                                      {5, 2, 64},
                                      {7, 9, 200},
                                      {8, 9, -3},
                                      {INT64_MAX, INT64_MAX, 67},
                                      {INT64_MIN, INT64_MAX, 71}};
    // A beat of zero or less gives no usable grid and the largest limit puts any gap within reach.
    // Which chords come out is left open; only their lengths must stay within 1 to 8.
    for (std::int64_t beat : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1}, INT64_MAX}) {
        for (std::int64_t together : {std::int64_t{-1}, std::int64_t{0}, INT64_MAX}) {
            const formats::GroupedChords read = formats::group_chords(odd, beat, together);
            for (const theory::SheetChord& chord : read.chords) {
                EXPECT_GE(chord.half_beats, 1);
                EXPECT_LE(chord.half_beats, 8);
            }
        }
    }
}

TEST(NoteGroups, ManyNotesReadInOnePass) {
    // A block progression of 100000 chords, then as many single notes rising and going round,
    // the slowest case for the search.
    std::vector<PlayedNote> notes;
    const std::vector<std::vector<int>> chords{{60, 64, 67}, {65, 69, 72}, {55, 59, 62}};
    for (std::int64_t i = 0; i < 100'000; ++i) {
        for (int note : chords[static_cast<std::size_t>(i % 3)]) {
            notes.push_back({i * BEAT, (i + 1) * BEAT, note});
        }
    }
    const formats::GroupedChords block = formats::group_chords(notes, BEAT, TOGETHER);
    // Must hold before the next line, which takes the first four chords by iterator.
    ASSERT_EQ(block.chords.size(), 100'000u);
    EXPECT_EQ(support::text_of({block.chords.begin(), block.chords.begin() + 4}), "C F G C");
    std::vector<PlayedNote> rising;
    for (std::int64_t i = 0; i < 300'000; ++i) {
        // Pitches go 60, 63, 66, 69 and round again, the four notes of Cdim7. Each lasts 240 ticks
        // and ends as the next starts, far beyond the limit of 28, so none are struck together; a
        // count of zero unnamed means the single notes were gathered into chords one after
        // another.
        rising.push_back({i * BEAT / 2, (i + 1) * BEAT / 2, 60 + static_cast<int>(i % 4) * 3});
    }
    const formats::GroupedChords arpeggio = formats::group_chords(rising, BEAT, TOGETHER);
    EXPECT_EQ(arpeggio.unnamed, 0u);
    EXPECT_EQ(support::text_of({arpeggio.chords.begin(), arpeggio.chords.begin() + 1}), "Cdim7");
}

}  // namespace
}  // namespace note_groups_tests
