// Voicing: the movement between two chords, and each chord led to the voicing nearest the one
// before, checked against every voicing there is.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord.h"
#include "theory/progression.h"
#include "theory/voicing.h"

namespace {

using support::pitch_classes_of;
using theory::chord_to_notes;

// The generator's symbols, led and voiced.
std::vector<int> lead(std::span<const int> from, std::string_view chord) {
    return theory::lead(from, theory::generated_chord(chord));
}

std::vector<std::vector<int>> voice(const theory::ChordList& chords, theory::Voicing voicing,
                                    std::span<const int> led_from = {}) {
    return theory::voice(theory::generated_chords(chords), voicing, led_from);
}

std::vector<int> sorted_copy(std::vector<int> notes) {
    std::ranges::sort(notes);
    return notes;
}

// Every monotone pairing that covers both chords is a path through the grid of pairs, from the
// two lowest notes to the two highest, a step up in one chord or both at a time. The cheapest
// rest of a path from every pair, filled in from the highest pair down.
std::int64_t brute_movement(const std::vector<int>& a, const std::vector<int>& b) {
    constexpr std::size_t most = 8;  // the chords compared here have at most six notes
    std::array<std::array<std::int64_t, most>, most> rest{};
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            std::int64_t onward = INT64_MAX;
            if (i + 1 < a.size()) {
                onward = std::min(onward, rest.at(i + 1).at(j));
            }
            if (j + 1 < b.size()) {
                onward = std::min(onward, rest.at(i).at(j + 1));
            }
            if (i + 1 < a.size() && j + 1 < b.size()) {
                onward = std::min(onward, rest.at(i + 1).at(j + 1));
            }
            rest.at(i).at(j) = std::abs(std::int64_t{a[i]} - std::int64_t{b[j]}) +
                               (onward == INT64_MAX ? 0 : onward);
        }
    }
    return rest[0][0];
}

// Each pitch class of the spelled chord at each of its places in 48..84.
std::vector<std::vector<int>> every_voicing(std::string_view chord) {
    std::vector<std::vector<int>> voicings{{}};
    for (int pc : pitch_classes_of(chord)) {
        std::vector<std::vector<int>> longer;
        for (const std::vector<int>& voicing : voicings) {
            for (int note = 48; note <= 84; ++note) {
                if (note % 12 == pc) {
                    longer.push_back(voicing);
                    longer.back().push_back(note);
                }
            }
        }
        voicings = longer;
    }
    for (std::vector<int>& voicing : voicings) {
        std::ranges::sort(voicing);
    }
    return voicings;
}

std::vector<int> brute_lead(std::vector<int> from, std::string_view chord) {
    std::ranges::sort(from);
    std::vector<std::vector<int>> voicings = every_voicing(chord);
    std::ranges::sort(voicings);  // lowest first, so the first of the least is the tie's winner
    std::vector<int> best;
    std::int64_t least = INT64_MAX;
    for (const std::vector<int>& voicing : voicings) {
        if (const std::int64_t cost = brute_movement(from, voicing); cost < least) {
            least = cost;
            best = voicing;
        }
    }
    return best;
}

TEST(Voicing, MovementIsTheCheapestPairingThatLeavesNoNoteAlone) {
    const std::vector<std::tuple<std::vector<int>, std::vector<int>, std::int64_t>> cases{
        {{60, 64, 67}, {60, 64, 67}, 0},
        {{60, 64, 67}, {59, 62, 65, 67}, 4},  // C to G7/B: 60-59, 64-62, 64-65, 67-67
        {{60, 64, 67}, {62, 65, 69}, 5},      // 2 + 1 + 2, voice by voice
        {{60}, {55, 60, 64}, 9},              // one note serves all three
        {{60, 72}, {60}, 12},
        {{48, 84}, {60, 72}, 24},
        {{67, 60, 64}, {64, 60, 67}, 0},  // any order
        {{60, 60, 67}, {60, 67}, 0},      // doubled notes pair with the same one
        {{}, {60}, 0},
        {{60}, {}, 0},
        {{INT_MIN}, {INT_MAX}, std::int64_t{INT_MAX} - INT_MIN},
    };
    for (const auto& [from, to, expected] : cases) {
        EXPECT_EQ(theory::voice_movement(from, to), expected)
            << testing::PrintToString(from) << " to " << testing::PrintToString(to);
    }
    // and against every pairing, both ways round, for chords of one to five notes
    const std::vector<std::vector<int>> chords{
        {60}, {48, 72}, {55, 59, 62}, {52, 60, 67, 71}, {50, 57, 60, 64, 65}, {84, 83, 48}};
    for (const auto& a : chords) {
        for (const auto& b : chords) {
            EXPECT_EQ(theory::voice_movement(a, b), brute_movement(sorted_copy(a), sorted_copy(b)));
        }
    }
}

TEST(Voicing, LeadsEachChordToTheVoicingThatMovesLeastTheLowerOnATie) {
    std::set<std::string> chords{"C", "F#", "Bb", "B9", "Bm7b5", "Bdim7", "Csus4", "G13", "H"};
    for (const auto& pool : theory::EXTENDED_CHORDS) {
        chords.insert(pool.chords.begin(), pool.chords.end());
    }
    const std::vector<std::vector<int>> froms{
        {60, 64, 67}, {47, 55, 62, 65},     {66},         {48, 60, 72} /* one pitch class */,
        {30, 100},    {52, 59, 62, 66, 69}, {84, 85, 86}, {69, 52, 62, 57} /* in any order */};
    for (const std::vector<int>& from : froms) {
        for (const std::string& chord : chords) {
            const std::vector<int> led = lead(from, chord);
            EXPECT_EQ(led, brute_lead(from, chord))
                << chord << " from " << testing::PrintToString(from);
        }
    }
    // a tie: C from a lone F# moves 6 + 2 + 1 as C E G or E G C
    EXPECT_EQ(lead(std::vector<int>{66}, "C"), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(brute_movement({66}, {64, 67, 72}), brute_movement({66}, {60, 64, 67}));
}

TEST(Voicing, SmoothLineStaysInRangeAndStartsAsSpelledOrFromTheChordBefore) {
    const theory::ChordList line{"C",  "Am7", "Dm9", "G7",     "Cmaj7", "Bm7b5",
                                 "E7", "Am",  "B9",  "F#dim7", "Gsus4", "Bb"};
    const auto voiced = voice(line, theory::Voicing::smooth);
    ASSERT_EQ(voiced.size(), line.size());
    EXPECT_EQ(voiced[0], chord_to_notes("C"));
    for (std::size_t k = 0; k < line.size(); ++k) {
        for (int note : voiced[k]) {
            EXPECT_GE(note, 48) << line[k];
            EXPECT_LE(note, 84) << line[k];
        }
        if (k > 0) {
            EXPECT_EQ(voiced[k], lead(voiced[k - 1], line[k])) << line[k];
            EXPECT_EQ(voiced[k], brute_lead(voiced[k - 1], line[k])) << line[k];
        }
    }
    // a loop's second pass starts from where the first ended
    const auto again = voice(line, theory::Voicing::smooth, voiced.back());
    EXPECT_EQ(again[0], lead(voiced.back(), "C"));
    EXPECT_EQ(again[0], brute_lead(voiced.back(), "C"));
    EXPECT_NE(again[0], voiced[0]);
    for (std::size_t k = 1; k < line.size(); ++k) {
        EXPECT_EQ(again[k], lead(again[k - 1], line[k]));
    }
    // a first chord reaching above 84 goes down an octave as a whole
    EXPECT_EQ(voice(theory::ChordList{"B9"}, theory::Voicing::smooth)[0],
              (std::vector<int>{59, 63, 66, 69, 73}));
    EXPECT_EQ(lead({}, "B9"), (std::vector<int>{59, 63, 66, 69, 73}));
    EXPECT_EQ(lead({}, "A#9"), chord_to_notes("A#9"));  // 84 is in range
    EXPECT_TRUE(voice(theory::ChordList{}, theory::Voicing::smooth).empty());
}

TEST(Voicing, TriadsSeventhsAndNinthsLeadIntoEachOther) {
    // C to G7 to C9 to F and back: sizes change at every step
    const theory::ChordList line{"C", "G7", "C9", "F", "Dm9", "G"};
    const auto voiced = voice(line, theory::Voicing::smooth, std::vector<int>{60, 64, 67});
    const std::vector<std::vector<int>> expected{{60, 64, 67},         {59, 62, 65, 67},
                                                 {58, 60, 62, 64, 67}, {57, 60, 65},
                                                 {57, 60, 62, 64, 66}, {59, 62, 67}};
    EXPECT_EQ(voiced, expected);
    for (std::size_t k = 1; k < line.size(); ++k) {
        EXPECT_EQ(voiced[k], brute_lead(voiced[k - 1], line[k])) << line[k];
    }
}

TEST(Voicing, AsSpelledIsTheSpellingWhateverItIsLedFrom) {
    const theory::ChordList line{"C", "Bm7b5", "B9", "H7", "", "Dm9"};
    const std::vector<int> before{30, 40};
    for (const auto& voiced : {voice(line, theory::Voicing::as_spelled),
                               voice(line, theory::Voicing::as_spelled, before)}) {
        ASSERT_EQ(voiced.size(), line.size());
        for (std::size_t k = 0; k < line.size(); ++k) {
            EXPECT_EQ(voiced[k], chord_to_notes(line[k]));
        }
    }
}

}  // namespace
