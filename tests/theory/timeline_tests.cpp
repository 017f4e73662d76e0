// The timeline: chords of any length, played as a pattern, with a count-in and a metronome, as
// one list of note events at exact whole milliseconds.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/timeline.h"

namespace {

using theory::NoteEvent;
using theory::Pattern;

using support::lasting;

NoteEvent on(std::int64_t at, int note, int channel = 0, int velocity = 100) {
    return {at, true, channel, note, velocity};
}
NoteEvent off(std::int64_t at, int note, int channel = 0, int velocity = 100) {
    return {at, false, channel, note, velocity};
}

// Every note on ended by the next note off of its note and channel, none left, none unpaired.
void expect_paired(const std::vector<NoteEvent>& events) {
    std::map<std::pair<int, int>, int> sounding;
    std::int64_t last = 0;
    for (const NoteEvent& e : events) {
        EXPECT_GE(e.at_ms, last);
        last = e.at_ms;
        int& count = sounding[{e.channel, e.note}];
        count += e.on ? 1 : -1;
        EXPECT_GE(count, 0) << "an off without an on at " << e.at_ms;
        EXPECT_LE(count, 1) << "struck again while sounding at " << e.at_ms;
    }
    for (const auto& [note, count] : sounding) {
        EXPECT_EQ(count, 0) << "left sounding: " << note.second;
    }
}

TEST(Timeline, BlockChordsOfOneBeatSoundAsEveryChordAlwaysHas) {
    const theory::Timeline line = theory::timeline(support::generated("C G"), {.bpm = 120});
    EXPECT_EQ(line.events,
              (std::vector<NoteEvent>{on(0, 60), on(0, 64), on(0, 67), off(500, 60), off(500, 64),
                                      off(500, 67), on(500, 67), on(500, 71), on(500, 74),
                                      off(1000, 67), off(1000, 71), off(1000, 74)}));
    EXPECT_EQ(line.end_ms, 1000);
    EXPECT_EQ(line.chords[1].start_ms, 500);
    EXPECT_TRUE(theory::timeline(support::generated("C"), {.bpm = 0}).events.empty());
}

TEST(Timeline, EachPatternPlaysAChordOverItsLength) {
    // 600 BPM: a beat of 100 ms, an eighth of 50.
    struct Case {
        Pattern pattern;
        int half_beats;
        std::vector<NoteEvent> events;
    };
    const std::vector<Case> cases{
        {Pattern::arpeggio,
         4,  // each note held until struck again or the chord ends
         {on(0, 60), on(50, 64), on(100, 67), off(150, 60), on(150, 60), off(200, 64), off(200, 67),
          off(200, 60)}},
        {Pattern::arpeggio,
         1,  // half a beat for three notes: all of them, a third of it apart
         {on(0, 60), on(16, 64), on(33, 67), off(50, 60), off(50, 64), off(50, 67)}},
        {Pattern::bass_and_chord,
         2,  // a beat: the bass, then the rest on its second half
         {on(0, 60), off(50, 60), on(50, 64), on(50, 67), off(100, 64), off(100, 67)}},
        {Pattern::bass_and_chord,
         1,  // half a beat: too short to part, the whole chord
         {on(0, 60), on(0, 64), on(0, 67), off(50, 60), off(50, 64), off(50, 67)}},
        {Pattern::bass_and_chord,
         6,
         {on(0, 60), off(100, 60), on(100, 64), on(100, 67), off(200, 64), off(200, 67),
          on(200, 64), on(200, 67), off(300, 64), off(300, 67)}},
        {Pattern::strum,
         4,
         {on(0, 60), on(10, 64), on(20, 67), off(100, 60), off(100, 64), off(100, 67), on(100, 60),
          on(110, 64), on(120, 67), off(200, 60), off(200, 64), off(200, 67)}},
        {Pattern::block,
         8,
         {on(0, 60), on(0, 64), on(0, 67), off(400, 60), off(400, 64), off(400, 67)}},
    };
    for (const Case& c : cases) {
        const theory::Timeline line =
            theory::timeline(lasting("C", {c.half_beats}), {.pattern = c.pattern, .bpm = 600});
        EXPECT_EQ(line.events, c.events) << static_cast<int>(c.pattern) << " " << c.half_beats;
        EXPECT_EQ(line.end_ms, 50 * c.half_beats);
        // The keyboard lights the whole chord for its length, whatever the pattern.
        EXPECT_EQ(line.chords,
                  (std::vector<theory::ChordSpan>{{0, 50 * c.half_beats, {60, 64, 67}}}));
    }
}

TEST(Timeline, CountsInAndClicksTheBarsTheMeterMakes) {
    // 4/4 at 60: a bar of four clicks, then C for four beats, F and G for two, clicked on.
    const theory::Timeline line = theory::timeline(
        lasting("C F G", {8, 4, 4}),
        {.pattern = Pattern::bass_and_chord, .bpm = 60, .count_in = true, .metronome = true});
    std::vector<std::pair<std::int64_t, int>> clicks;
    for (const NoteEvent& e : line.events) {
        if (e.on && e.channel == theory::CLICK_CHANNEL) {
            clicks.emplace_back(e.at_ms, e.note);
            EXPECT_EQ(e.velocity, e.note == 76 ? 100 : 70);
        }
    }
    std::vector<std::pair<std::int64_t, int>> expected;
    for (int beat = 0; beat < 12; ++beat) {
        expected.emplace_back(beat * 1000, beat % 4 == 0 ? 76 : 77);
    }
    EXPECT_EQ(clicks, expected);
    EXPECT_EQ(line.count_in_ms, 4000);
    EXPECT_EQ(line.chords.front().start_ms, 4000);  // the highlight waits for the first chord
    EXPECT_EQ(line.end_ms, 12000);
    expect_paired(line.events);
    // A click lasts a thirty-second of the beat.
    EXPECT_EQ(std::ranges::find(line.events, off(31, 76, 9, 100)) != line.events.end(), true);

    // 6/8 counts six eighths a bar; a loop's second pass goes on counting where the first ended,
    // on the beats of the whole performance even when a half-beat chord put it off the beat.
    struct Case {
        std::int64_t first_half_beat;
        std::vector<std::pair<std::int64_t, int>> clicks;
    };
    const Case cases[] = {
        {8, {{0, 77}, {500, 77}, {1000, 76}, {1500, 77}}},    // beats 4, 5, then a new bar
        {9, {{250, 77}, {750, 76}, {1250, 77}, {1750, 77}}},  // half a beat after beat 4
    };
    for (const Case& c : cases) {
        const theory::Timeline six =
            theory::timeline(lasting("C", {8}), {.meter = theory::Meter::six_eight,
                                                 .bpm = 120,
                                                 .metronome = true,
                                                 .first_half_beat = c.first_half_beat});
        std::vector<std::pair<std::int64_t, int>> heard;
        for (const NoteEvent& e : six.events) {
            if (e.on && e.channel == theory::CLICK_CHANNEL) {
                heard.emplace_back(e.at_ms, e.note);
            }
        }
        EXPECT_EQ(heard, c.clicks) << c.first_half_beat;
    }
}

TEST(Timeline, APassLaterInThePerformanceKeepsToItsGrid) {
    // A beat of 7 ms: half beats of the performance at 0, 3, 7, 10, 14... A pass beginning at half
    // beat 3 (10 ms) puts its chords at 14 - 10 and 21 - 10, not at 3 and 7 as a pass of its own.
    const theory::Timeline line =
        theory::timeline(lasting("C G", {1, 2}), {.bpm = 60000 / 7, .first_half_beat = 3});
    ASSERT_EQ(line.chords.size(), 2u);
    EXPECT_EQ(line.chords[0].start_ms, 0);
    EXPECT_EQ(line.chords[1].start_ms, 4);
    EXPECT_EQ(line.end_ms, 11);
}

TEST(Timeline, EveryPatternLengthMeterAndVoicingGivesExactPairedTimes) {
    const std::vector<int> lengths{1, 2, 4, 6, 8, 1, 4, 2};
    const theory::SheetChords chords = lasting("C Am7 F/A G7/B Dm9 C/E Bdim C", lengths);
    for (Pattern pattern :
         {Pattern::block, Pattern::arpeggio, Pattern::bass_and_chord, Pattern::strum}) {
        for (const auto& meter : theory::METERS) {
            for (auto voicing : {theory::Voicing::as_spelled, theory::Voicing::smooth}) {
                for (int bpm : {4, 90, 600, 7000, 60000}) {
                    const theory::Timeline line =
                        theory::timeline(chords, {voicing, pattern, meter.meter, bpm, true, true});
                    expect_paired(line.events);
                    const std::int64_t beat = 60000 / bpm;
                    std::int64_t halves = 2 * meter.beats_per_bar;
                    ASSERT_EQ(line.chords.size(), chords.size());
                    for (std::size_t i = 0; i < chords.size(); ++i) {
                        // Every chord starts at its own half beat, computed, not added up.
                        EXPECT_EQ(line.chords[i].start_ms, halves * beat / 2);
                        halves += lengths[i];
                        EXPECT_EQ(line.chords[i].end_ms, halves * beat / 2);
                    }
                    EXPECT_EQ(line.end_ms, halves * beat / 2);
                    for (const NoteEvent& e : line.events) {
                        EXPECT_LE(e.at_ms, line.end_ms);
                    }
                }
            }
        }
    }
}

TEST(Timeline, HalfBeatsAt60000BpmFallOnTheirBeatsMillisecond) {
    const theory::Timeline line =
        theory::timeline(lasting("C G C", {1, 1, 2}), {.pattern = Pattern::arpeggio, .bpm = 60000});
    // Half beats 0, 1, 2, 3 at 0, 0, 1, 1 ms.
    ASSERT_EQ(line.chords.size(), 3u);
    EXPECT_EQ(line.chords[0].start_ms, 0);
    EXPECT_EQ(line.chords[1].start_ms, 0);
    EXPECT_EQ(line.chords[2].start_ms, 1);
    EXPECT_EQ(line.end_ms, 2);
    expect_paired(line.events);
}

}  // namespace
