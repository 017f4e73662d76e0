// Judging what a learner holds against the chord to play, and when: pitch classes in any octave,
// the bass when inversions count, the keys carried over from the chord before, and the windows
// around each chord's start.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/practice.h"

namespace {

using theory::Held;
using theory::Mark;

// Tests the judging of held keys, the timing marks and the search for a weak spot, all as plain
// values: times are numbers passed in, so no clock is involved. keys() builds the set of held
// notes and target() the chord to match, and judge() compares the two, given whether inversions
// count and which pitch classes the previous chord had. The timing tests first check how a window
// is derived from a chord's start and end, then how a completion time falls within it. The last
// test works from lists holding one entry per chord.
theory::HeldKeys keys(std::initializer_list<int> notes) {
    theory::HeldKeys held;
    for (int note : notes) {
        held.set(static_cast<std::size_t>(note));
    }
    return held;
}

// Takes the first chord of the typed text, which must therefore hold at least one chord, as
// front() has no answer for an empty list.
theory::ChordTarget target(std::string_view symbol) {
    return theory::target_of(support::typed(symbol).front());
}

TEST(PracticeTarget, IsTheChordsPitchClassesWithItsBassOrRoot) {
    EXPECT_EQ(target("C"), (theory::ChordTarget{theory::pitch_classes(std::vector{0, 4, 7}), 0}));
    EXPECT_EQ(target("C/E").bass, 4);
    // E is already a tone of C, so the slash moves the bass and leaves the classes alone. In Am/G
    // below, G is not in the triad and joins the classes as 7.
    EXPECT_EQ(target("C/E").classes, target("C").classes);
    EXPECT_EQ(target("G7"),
              (theory::ChordTarget{theory::pitch_classes(std::vector{7, 11, 2, 5}), 7}));
    EXPECT_EQ(target("Am/G").classes, theory::pitch_classes(std::vector{9, 0, 4, 7}));
    EXPECT_EQ(target("Am/G").bass, 7);
}

// One row of the judging table. The `what` text is printed on failure, since many rows share the
// same chord and differ just in the keys held.
struct JudgeCase {
    std::string what;
    std::string chord;
    theory::HeldKeys held;
    bool inversions;
    // Classes that may still be down from the previous chord without counting as wrong notes;
    // empty when there is no such chord.
    theory::PitchClasses before;
    Held expected;
};

TEST(PracticeJudge, ReadsTheKeysAsTheChordTheWrongChordOrNotYet) {
    const theory::PitchClasses c_major = target("C").classes;
    // Foreign notes are not wrong at once: D and F against C are still incomplete, while D, F and
    // A are wrong. After C, moving to Am, the held G (67) is excused because C contains it, but F
    // (65) belongs to neither chord and is wrong. When inversions count, the lowest key decides:
    // 52, 60, 67 has E at the bottom, so it stays incomplete for C.
    const std::vector<JudgeCase> cases{
        {"close position", "C", keys({60, 64, 67}), false, {}, Held::chord},
        {"any octave, doubled", "C", keys({36, 48, 64, 67, 79}), false, {}, Held::chord},
        {"an inversion, not asked", "C", keys({52, 60, 67}), false, {}, Held::chord},
        {"an inversion, asked", "C", keys({52, 60, 67}), true, {}, Held::incomplete},
        {"root position, asked", "C", keys({48, 64, 67, 72}), true, {}, Held::chord},
        {"the slash chord's bass", "C/E", keys({40, 60, 64, 67}), true, {}, Held::chord},
        {"the slash chord over its root", "C/E", keys({48, 64, 67}), true, {}, Held::incomplete},
        {"the slash chord, bass not asked", "C/E", keys({48, 64, 67}), false, {}, Held::chord},
        {"an extra note", "C", keys({60, 64, 67, 71}), false, {}, Held::wrong},
        {"two notes of it", "C", keys({60, 64}), false, {}, Held::incomplete},
        {"two other notes", "C", keys({62, 65}), false, {}, Held::incomplete},
        {"nothing", "C", keys({}), false, {}, Held::incomplete},
        {"another chord", "C", keys({62, 65, 69}), false, {}, Held::wrong},
        {"a seventh for its triad", "G", keys({55, 59, 62, 65}), false, {}, Held::wrong},
        {"the triad for its seventh", "G7", keys({55, 59, 62}), false, {}, Held::incomplete},
        {"the seventh", "G7", keys({43, 59, 65, 74}), false, {}, Held::chord},
        // After C: moving on to Am, A goes down before G comes up.
        {"on the way", "Am", keys({60, 64, 67, 69}), false, c_major, Held::incomplete},
        {"on the way, struck wrong", "Am", keys({60, 64, 67, 65}), false, c_major, Held::wrong},
        {"the chord before, still held", "Am", keys({60, 64, 67}), false, c_major,
         Held::incomplete},
        {"the chord before, doubled late", "G", keys({48, 64, 67, 72}), false, c_major,
         Held::incomplete},
        {"the chord before, over its own bass", "C/E", keys({48, 64, 67}), true, c_major,
         Held::incomplete},
        {"with no chord before", "Am", keys({60, 64, 67}), false, {}, Held::wrong},
        // From C3 under the right hand's C to F: the right hand moves first.
        {"the new chord over the old bass", "F", keys({48, 65, 69, 72}), true, c_major,
         Held::incomplete},
    };
    for (const JudgeCase& c : cases) {
        EXPECT_EQ(theory::judge(c.held, target(c.chord), c.inversions, c.before), c.expected)
            << c.what;
    }
}

TEST(PracticeWindow, IsAQuarterOfTheChordOr150MsEitherSideOfItsStart) {
    // The middle value is the tolerance. A 1000 ms chord would give 250, capped at 150; a 400 ms
    // chord gives 100; a 1 ms chord gives 0, as the quarter is rounded down.
    EXPECT_EQ(theory::tempo_window({2000, 3000, {}}), (theory::TempoWindow{2000, 150, 3000}));
    EXPECT_EQ(theory::tempo_window({2000, 2400, {}}), (theory::TempoWindow{2000, 100, 2400}));
    EXPECT_EQ(theory::tempo_window({0, 1, {}}), (theory::TempoWindow{0, 0, 1}));
    EXPECT_EQ(theory::tempo_window({2000, 2400, {}}).opens(), 1900);

    const theory::TempoWindow window{2000, 100, 2400};
    // Both edges of the good span count as good: 1900 and 2100 pass, 1899 and 2101 are fair. The
    // chord's end does not belong to the window, so 2399 is fair and 2400 is missed, the same as
    // never completing it.
    const std::vector<std::pair<std::optional<std::int64_t>, Mark>> cases{
        {1899, Mark::fair}, {1900, Mark::good}, {2000, Mark::good},   {2100, Mark::good},
        {2101, Mark::fair}, {2399, Mark::fair}, {2400, Mark::missed}, {std::nullopt, Mark::missed},
    };
    for (const auto& [completed, mark] : cases) {
        EXPECT_EQ(theory::tempo_mark(window, completed), mark)
            << (completed ? std::to_string(*completed) : "never");
    }
}

TEST(PracticeWeakSpot, IsTheSlowestChangeOrTheWorstNeighbours) {
    using Times = std::vector<std::optional<std::int64_t>>;
    // The result is the index of the chord changed to. The first entry has no change before it,
    // which is why a lone 5000 gives no answer even though it is a time.
    EXPECT_EQ(theory::slowest_change(Times{std::nullopt, 900, 2400, 700}), 2U);
    EXPECT_EQ(theory::slowest_change(Times{std::nullopt, 900, 900}), 1U);  // the first of equals
    EXPECT_EQ(theory::slowest_change(Times{5000}), std::nullopt);          // no change
    EXPECT_EQ(theory::slowest_change(Times{std::nullopt, std::nullopt}), std::nullopt);

    using Marks = std::vector<Mark>;
    // The result is the index of the later chord of the pair: fair and missed at 1 and 2 give 2.
    // In the next row the missed chord and its neighbour give 1, ahead of the two fair chords at
    // the end. All good, or a single chord, gives no pair.
    EXPECT_EQ(theory::worst_pair(Marks{Mark::good, Mark::fair, Mark::missed, Mark::good}), 2U);
    EXPECT_EQ(theory::worst_pair(Marks{Mark::missed, Mark::good, Mark::fair, Mark::fair}), 1U);
    EXPECT_EQ(theory::worst_pair(Marks{Mark::good, Mark::good}), std::nullopt);
    EXPECT_EQ(theory::worst_pair(Marks{Mark::missed}), std::nullopt);
    EXPECT_EQ(theory::mark_text(Mark::good), "○");
    EXPECT_EQ(theory::mark_text(Mark::fair), "△");
    EXPECT_EQ(theory::mark_text(Mark::missed), "×");
}

}  // namespace
