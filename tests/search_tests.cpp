// Searching for devices again: what was in use opens again where it is now, the built-in
// synthesizer is left alone, and playback ends on the device before it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <future>

#include "support/chord_tab.h"
#include "support/main_window.h"

namespace {

using doubles::off;
using doubles::Sent;
using support::choose_row;
using support::MainAppTest;
using support::send_key;

// One row of the table below. The two rows count within the window's lists as `before` fills them,
// while the two ids are positions in `after`, so a device added in front shifts the ids but not
// the name. The first device in `before` must be an output, because SetUp opens id 0.
struct SearchCase {
    const char* what;
    std::vector<fake_portmidi::Device> before;
    int output_row;  // chosen in the output list before the search
    int input_row;   // in the input list (0 is 「なし」)
    std::vector<fake_portmidi::Device> after;
    int output_device;  // PortMidi's id of the output that opens again
    int input_device;   // and the input's, or -1
};

// GoogleTest prints the parameter through this when a case fails, so the message carries the
// description.
std::ostream& operator<<(std::ostream& out, const SearchCase& c) {
    return out << c.what;
}

class SearchAgain : public MainAppTest, public testing::WithParamInterface<SearchCase> {
protected:
    // GetParam is static, so it can be read here although the WithParamInterface base is
    // constructed after MainAppTest. The window is thus built on the case's own devices.
    SearchAgain() : MainAppTest(GetParam().before) {}
    QComboBox* inputs() { return window.input_chooser->input_combo; }
    QComboBox* outputs_combo() { return window.output_chooser->output_combo; }
    // Whether the call was made after the first `from` calls.
    static bool called(const std::string& call, std::size_t from) {
        // Held in a local so that both iterators belong to the same list. `from` must not exceed
        // its length.
        const std::vector<std::string> calls = fake_portmidi::calls();
        return std::find(calls.begin() + static_cast<long>(from), calls.end(), call) != calls.end();
    }
};

TEST_P(SearchAgain, OpensAgainTheDevicesInUseAtTheirPlaceAmongThoseOfTheirName) {
    const SearchCase& c = GetParam();
    // Row 0 is already in use in both lists: SetUp opened the first output, and no input is open
    // yet.
    if (c.output_row != 0) {
        choose_row(outputs_combo(), c.output_row);
    }
    if (c.input_row != 0) {
        choose_row(inputs(), c.input_row);
    }
    const QString output = outputs_combo()->currentText();
    const QString input = inputs()->currentText();
    // Set only now, with the window already built on `before`, so the new list arrives when the
    // search initialises PortMidi again.
    pm().on_initialise = [after = c.after](fake_portmidi::State& state) { state.devices = after; };
    // Marks where the search's own calls begin. In "the first output" device 0 is opened by SetUp
    // and again by the search, and without the mark the earlier call would satisfy the check.
    const std::size_t calls = fake_portmidi::calls().size();
    choose_row(inputs(), inputs()->count() - 1);  // 「MIDIデバイスを再検索」
    // The streamed text is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text.toStdString();
    EXPECT_EQ(outputs_combo()->currentText(), output);
    EXPECT_EQ(inputs()->currentText(), input);
    EXPECT_TRUE(called("Pm_OpenOutput " + std::to_string(c.output_device), calls));
    if (c.input_device >= 0) {
        EXPECT_TRUE(called("Pm_OpenInput " + std::to_string(c.input_device), calls));
        // The one at that place, not another of that name.
        EXPECT_EQ(window.input_chooser->in_use(),
                  static_cast<std::size_t>(inputs()->currentIndex() - 1));
    }
    // One stream for the output and one for an input if chosen; a higher count would mean the
    // search left an old stream open.
    EXPECT_EQ(pm().open_streams, c.input_device >= 0 ? 2 : 1);
}

const fake_portmidi::Device out_a{"Synth A"};
const fake_portmidi::Device out_b{"Synth B"};
const fake_portmidi::Device out_c{"Synth C"};
// The second value, false, makes the device an input; left out, it is an output.
const fake_portmidi::Device keys{"Keys", false};
const fake_portmidi::Device pads{"Pads", false};
const fake_portmidi::Device drums{"Drums", false};
const fake_portmidi::Device new_input{"New Keys", false};
const fake_portmidi::Device new_output{"New Synth"};

// For the second of three inputs of one name, row 2 is id 2 before the search. Afterwards the new
// input takes id 0 and the output id 1, the three "Keys" have ids 2, 3 and 4, and the second of
// them is 3.
INSTANTIATE_TEST_SUITE_P(
    EveryPlace, SearchAgain,
    testing::Values(
        SearchCase{
            "the first input", {out_a, keys, pads, drums}, 0, 1, {out_a, keys, pads, drums}, 0, 1},
        SearchCase{
            "a middle input", {out_a, keys, pads, drums}, 0, 2, {out_a, keys, pads, drums}, 0, 2},
        SearchCase{"the last input",
                   {out_a, keys, pads, drums},
                   0,
                   3,
                   {new_input, out_a, keys, pads, drums},
                   1,
                   4},
        SearchCase{"the second of three inputs of one name",
                   {out_a, keys, keys, keys},
                   0,
                   2,
                   {new_input, out_a, keys, keys, keys},
                   1,
                   3},
        SearchCase{"the first output",
                   {out_a, out_b, out_c, keys},
                   0,
                   0,
                   {out_a, out_b, out_c, keys},
                   0,
                   -1},
        SearchCase{"a middle output",
                   {out_a, out_b, out_c, keys},
                   1,
                   1,
                   {out_a, out_b, out_c, keys},
                   1,
                   3},
        SearchCase{"the last output",
                   {out_a, out_b, out_c},
                   2,
                   0,
                   {new_output, out_a, out_b, out_c},
                   3,
                   -1},
        SearchCase{"the third of three outputs of one name",
                   {out_a, out_a, out_a},
                   2,
                   0,
                   {new_output, out_a, out_a, out_a},
                   3,
                   -1}),
    [](const testing::TestParamInfo<SearchCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs each to
        // be unique, so two descriptions must not differ in punctuation alone. "the first input"
        // becomes the_first_input.
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

class SearchingAgain : public MainAppTest {
protected:
    SearchingAgain() : MainAppTest({{"Synth A"}, {"Keys", false}}) {}
    QComboBox* outputs_combo() { return window.output_chooser->output_combo; }
    void search() { window.search_devices(); }
};

TEST_F(SearchingAgain, LeavesTheSynthesizerInUseAloneAndSoundingOn) {
    int opened = 0;
    // The catalogue calls open_synth through the fixture each time, so replacing it works even
    // after the window is built.
    open_synth = [&](int program) {
        ++opened;
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    choose_row(outputs_combo(), 1);  // 内蔵シンセサイザー
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the synthesizer never loaded";
    ASSERT_EQ(opened, 1);
    search();
    // Runs whatever the search queued, so that a reopening begun late would still show in the
    // checks below.
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text.toStdString();
    EXPECT_FALSE(window.output_chooser->loading());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(outputs_combo()->currentText(), "内蔵シンセサイザー");
    // A key played after the search must reach the same recording, which shows the synthesizer
    // still sounds.
    send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_A);
    const std::lock_guard lock(synth_sound.mutex);
    EXPECT_EQ(synth_sound.sent.back(), doubles::on(60, 127));
    EXPECT_EQ(std::count(synth_sound.sent.begin(), synth_sound.sent.end(), doubles::closed()), 0);
}

TEST_F(SearchingAgain, StopsPlaybackAndEndsItsChordOnTheDeviceBeforeItCloses) {
    // The clock is gated and is not moved on here, so the search comes while the first chord is
    // still held.
    play_a_progression();
    search();
    EXPECT_FALSE(window.chord_tab->playing());
    const std::vector<std::string> calls = fake_portmidi::calls();
    const auto close = std::find(calls.begin(), calls.end(), "Pm_Close 0");
    ASSERT_NE(close, calls.end());
    ASSERT_LT(close, std::find(calls.begin(), calls.end(), "Pm_Terminate"));
    // C's three note offs are the last messages written before the stream closed.
    const auto writes_before = std::count(calls.begin(), close, "Pm_WriteShort 0");
    // Each write to device 0 has its entry here in the same order, so the count of writes before
    // the close serves as an index. Messages sent after reopening lie beyond it.
    const std::vector<Sent> sent = sent_to(0);
    // With fewer than three writes the range below would begin before the vector does.
    ASSERT_GE(writes_before, 3);
    const std::vector<Sent> before_close(sent.begin() + writes_before - 3,
                                         sent.begin() + writes_before);
    EXPECT_EQ(before_close, (std::vector<Sent>{off(60, 100), off(64, 100), off(67, 100)}));
}

}  // namespace
