// Searching for devices again: what was plugged in is listed, what was in use opens again where
// it is now or is told gone, the built-in synthesizer is left alone, and playback ends first.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <future>

#include "support/chord_tab.h"
#include "support/main_window.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::choose_row;
using support::InputTest;
using support::MainAppTest;
using support::send_key;

// Drives a search for devices in the real window over a fake PortMidi whose device list is swapped
// in its initialise hook, so the new list appears only when the library starts again. Tests choose
// rows in the two lists, search, and then compare the list texts, the boxes shown, the messages
// sent and the recorded PortMidi calls. SearchAgain runs over a table of device places, names held
// by several devices included; the other tests take the synthesizer, playback, a window closed
// during a box, and devices that are gone or will not open. The order of the calls matters
// throughout: streams close before PortMidi is terminated and open after it is initialised.
struct SearchCase {
    // Also turned into the test's name below, so two cases must not share a text, not even one
    // that differs only in punctuation.
    const char* what;
    std::vector<fake_portmidi::Device> before;
    // Row 0 is the output already in use when the window opens, so the test leaves the list alone
    // for it.
    int output_row;  // chosen in the output list before the search
    int input_row;   // in the input list (0 is 「なし」)
    std::vector<fake_portmidi::Device> after;
    // Ids count inputs and outputs together, in the order listed: in {new_input, out_a, keys,
    // pads, drums}, out_a is 1 and drums is 4. A row of one list is therefore not an id.
    int output_device;  // PortMidi's id of the output that opens again
    int input_device;   // and the input's, or -1
};

// GoogleTest prints the parameter of a failing test with this; without it the struct would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const SearchCase& c) {
    return out << c.what;
}

class SearchAgain : public MainAppTest, public testing::WithParamInterface<SearchCase> {
protected:
    // The devices go to the base class, so they are in place before the window and its lists are
    // made.
    SearchAgain() : MainAppTest(GetParam().before) {}
    QComboBox* inputs() { return window.input_chooser->input_combo; }
    QComboBox* outputs_combo() { return window.output_chooser->output_combo; }
    // Whether the call was made after the first `from` calls.
    static bool called(const std::string& call, std::size_t from) {
        // Kept in a local so that both iterators below belong to the same vector.
        const std::vector<std::string> calls = fake_portmidi::calls();
        return std::find(calls.begin() + static_cast<long>(from), calls.end(), call) != calls.end();
    }
};

TEST_P(SearchAgain, OpensAgainTheDevicesInUseAtTheirPlaceAmongThoseOfTheirName) {
    const SearchCase& c = GetParam();
    if (c.output_row != 0) {
        choose_row(outputs_combo(), c.output_row);
    }
    if (c.input_row != 0) {
        choose_row(inputs(), c.input_row);
    }
    // The texts are kept to compare after the search. Among devices of one name they cannot tell
    // which one is open, hence the further checks on the id and on in_use.
    const QString output = outputs_combo()->currentText();
    const QString input = inputs()->currentText();
    // The list is copied into the hook and takes effect only when the search initialises PortMidi
    // again, as when a device is plugged in meanwhile.
    pm().on_initialise = [after = c.after](fake_portmidi::State& state) { state.devices = after; };
    // Marks where the search begins: the opens made at start-up and by the choices above must not
    // count as opening again.
    const std::size_t calls = fake_portmidi::calls().size();
    choose_row(inputs(), inputs()->count() - 1);  // 「MIDIデバイスを再検索」
    // The streamed text is evaluated only when the check fails, and then there is a first box to
    // read.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text.toStdString();
    EXPECT_EQ(outputs_combo()->currentText(), output);
    EXPECT_EQ(inputs()->currentText(), input);
    EXPECT_TRUE(called("Pm_OpenOutput " + std::to_string(c.output_device), calls));
    // Row 0 of the input list is 「なし」, so the input at row 3 is number 2 among the inputs; hence
    // the minus one in the comparison with in_use.
    if (c.input_device >= 0) {
        EXPECT_TRUE(called("Pm_OpenInput " + std::to_string(c.input_device), calls));
        // The one at that place, not another of that name.
        EXPECT_EQ(window.input_chooser->in_use(),
                  static_cast<std::size_t>(inputs()->currentIndex() - 1));
    }
    // One stream for the output, and one more if an input was in use: nothing opened before the
    // search may still be open.
    EXPECT_EQ(pm().open_streams, c.input_device >= 0 ? 2 : 1);
}

// A second value of false makes a device an input; left out, it is an output.
const fake_portmidi::Device out_a{"Synth A"};
const fake_portmidi::Device out_b{"Synth B"};
const fake_portmidi::Device out_c{"Synth C"};
const fake_portmidi::Device keys{"Keys", false};
const fake_portmidi::Device pads{"Pads", false};
const fake_portmidi::Device drums{"Drums", false};
const fake_portmidi::Device new_input{"New Keys", false};
const fake_portmidi::Device new_output{"New Synth"};

// Where a new device heads the second list, each old id moves up by one, so opening by the
// remembered id would take a neighbour. For the second of three "Keys", the id is 2 before and 3
// after, while 2 is now the first "Keys". The name alone would not do either, as all three share
// it.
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
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) {
            // Test names may hold only letters, digits and underscores, so "the first input"
            // becomes the_first_input. The cast is needed because isalnum is undefined for a
            // negative char.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// One output and one input, so in the output list the built-in synthesizer is row 1, right after
// Synth A.
class SearchingAgain : public MainAppTest {
protected:
    SearchingAgain() : MainAppTest({{"Synth A"}, {"Keys", false}}) {}
    QComboBox* outputs_combo() { return window.output_chooser->output_combo; }
    void search() { window.search_devices(); }
};

TEST_F(SearchingAgain, LeavesTheSynthesizerInUseAloneAndSoundingOn) {
    int opened = 0;
    // Counts how often a synthesizer is opened; a second opening would mean that the search had
    // replaced the one in use.
    open_synth = [&](int program) {
        ++opened;
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    choose_row(outputs_combo(), 1);  // 内蔵シンセサイザー
    // Runs the event loop until loading ends, for the choice above only starts it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the synthesizer never loaded";
    ASSERT_EQ(opened, 1);
    search();
    // Gives anything the search may have queued the chance to run before the checks that nothing
    // was loaded.
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text.toStdString();
    EXPECT_FALSE(window.output_chooser->loading());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(outputs_combo()->currentText(), "内蔵シンセサイザー");
    // A key played after the search has to arrive at the same recording, which shows that the
    // output is still connected and not merely still named in the list.
    send_key(window.piano_tab->canvas, QEvent::KeyPress, Qt::Key_A);
    // The recording is shared with the output, so its lock is held while the messages are read.
    const std::lock_guard lock(synth_sound.mutex);
    EXPECT_EQ(synth_sound.sent.back(), doubles::on(60, 127));
    // A closed marker in the recording would mean that the synthesizer had been shut, even if
    // another had taken its place.
    EXPECT_EQ(std::count(synth_sound.sent.begin(), synth_sound.sent.end(), doubles::closed()), 0);
}

TEST_F(SearchingAgain, StopsPlaybackAndEndsItsChordOnTheDeviceBeforeItCloses) {
    play_a_progression();
    search();
    EXPECT_FALSE(window.chord_tab->playing());
    const std::vector<std::string> calls = fake_portmidi::calls();
    // Finds where device 0, Synth A, was closed. The position splits the calls into those before
    // and after the close.
    const auto close = std::find(calls.begin(), calls.end(), "Pm_Close 0");
    ASSERT_NE(close, calls.end());
    ASSERT_LT(close, std::find(calls.begin(), calls.end(), "Pm_Terminate"));
    // C's three note offs are the last messages written before the stream closed.
    const auto writes_before = std::count(calls.begin(), close, "Pm_WriteShort 0");
    // The messages are in the order they were written, so the number of Pm_WriteShort calls before
    // the close is also the index just past the last message sent by then.
    const std::vector<Sent> sent = sent_to(0);
    // Guards the subtraction below: with fewer than three writes the range would begin before the
    // vector does.
    ASSERT_GE(writes_before, 3);
    // The last three of those messages: with 10 writes before the close, entries 7, 8 and 9.
    const std::vector<Sent> before_close(sent.begin() + writes_before - 3,
                                         sent.begin() + writes_before);
    EXPECT_EQ(before_close, (std::vector<Sent>{off(60, 100), off(64, 100), off(67, 100)}));
}

TEST_F(InputTest, AWindowClosedDuringABoxOfTheSearchOpensAndShowsNothingMore) {
    choose_row(outputs_combo(), 1);  // Synth B
    choose_row(inputs(), 2);         // Pads
    // Atomic because an opener runs on a thread other than the one that reads the count here.
    std::atomic<int> synths_opened{0};
    open_synth = [&](int program) {
        ++synths_opened;
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    // Both gone: two boxes would follow, and the synthesizer would take Synth B's place.
    pm().on_initialise = [](fake_portmidi::State& state) { state.devices = {{"Synth A"}}; };
    // The hook runs while a box is up, so the window closes in the middle of the search, which
    // then goes on in a window already closed and has to notice it.
    dialogs.while_shown = [&](const doubles::Shown&) { window.close(); };  // a quit signal
    choose_row(inputs(), inputs()->count() - 1);
    // Lets queued work run first, so that a late box or a synthesizer starting to load would still
    // be caught.
    QCoreApplication::processEvents();
    // Only the box during which the window closed. The one about the input, which would have come
    // next, must not appear.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_FALSE(window.output_chooser->loading());
    EXPECT_EQ(synths_opened, 0);
    EXPECT_EQ(pm().open_streams, 0);
}

TEST_F(InputTest, ADeviceFoundAgainThatWillNotOpenIsToldInOneBox) {
    choose_row(outputs_combo(), 1);  // Synth B
    // Synth B is listed again, so it counts as found, but opening it gives a host error. The
    // reason in the box is the host's text set here.
    pm().on_initialise = [](fake_portmidi::State& state) {
        state.devices = {{"Synth A"}, {"Synth B", true, "ALSA", pmHostError}};
        state.host_error = "ALSA: device busy";
    };
    choose_row(outputs_combo(), outputs_combo()->count() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    // The failure and the change to the synthesizer are told together, in a single box.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "MIDI出力「Synth B」を開けませんでした。\n理由: ALSA: device busy\n\n"
              "代わりに内蔵シンセサイザーを使います。");
    EXPECT_EQ(outputs_combo()->currentText(), "内蔵シンセサイザー");
}

TEST_F(InputTest, SearchingAgainWaitsWhileTheSynthesizerLoads) {
    // Holds the synthesizer in its loading state for as long as the checks need, until the promise
    // is fulfilled below.
    std::promise<void> loaded;
    std::shared_future<void> gate = loaded.get_future().share();
    open_synth = [this, gate](int program) {
        // The wait has a limit, so a test that stops before opening the gate does not leave the
        // loader waiting for good.
        gate.wait_for(std::chrono::seconds(10));
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    choose_row(outputs_combo(), 2);  // the synthesizer, loading
    // Reads the flags of the last row itself: the entry can be greyed while the rest of the input
    // list stays usable.
    const auto search_enabled = [&] {
        return (inputs()->model()->flags(inputs()->model()->index(inputs()->count() - 1, 0)) &
                Qt::ItemIsEnabled) != 0;
    };
    EXPECT_FALSE(search_enabled());
    EXPECT_FALSE(outputs_combo()->isEnabled());
    // Emptied so that a single PortMidi call made by the search would show.
    pm().calls.clear();
    window.search_devices();  // as the entry would, were it not greyed
    EXPECT_TRUE(pm().calls.empty());
    loaded.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    // The entry has to come back by itself once loading is over.
    EXPECT_TRUE(search_enabled());
}

TEST_F(InputTest, SearchingAgainFindsWhatWasPluggedInAndOpensAgainWhatWasInUse) {
    choose_row(outputs_combo(), 1);  // Synth B, device 2
    choose_row(inputs(), 2);         // Pads, device 3
    window.piano_tab->inst_combo->setCurrentText("オルガン");
    // The note is never released, so the search finds it sounding and has to end it on the output
    // that played it.
    play(3, {{0x90, 60, 90}}, 2, 3);
    // Plugged in while PortMidi is terminated: it lists them when initialised again, with
    // other numbers for the devices there were.
    pm().on_initialise = [](fake_portmidi::State& state) {
        // Ids follow the position in this list: Synth B moves from 2 to 3 and Pads from 3 to 4.
        // The checks below use the old numbers for closing and the new ones for opening.
        state.devices = {{"New Keys", false}, {"Synth A"},     {"Keyboard", false},
                         {"Synth B"},         {"Pads", false}, {"New Synth"}};
    };
    // From here on the record holds only what the search does.
    pm().calls.clear();
    choose_row(inputs(), inputs()->count() - 1);  // 「MIDIデバイスを再検索」
    EXPECT_EQ(items(inputs()),
              (QStringList{"なし", "New Keys", "Keyboard", "Pads", "", "MIDIデバイスを再検索"}));
    EXPECT_EQ(items(outputs_combo()),
              (QStringList{"Synth A", "Synth B", "New Synth", "内蔵シンセサイザー", "",
                           "MIDIデバイスを再検索"}));
    EXPECT_EQ(outputs_combo()->currentText(), "Synth B");
    EXPECT_EQ(inputs()->currentText(), "Pads");
    // The held note ended on the output that played it; every stream closed before PortMidi
    // was terminated; the output opened again with the instrument first, then the input.
    EXPECT_EQ(fake_portmidi::written_to(2).back(), (fake_portmidi::Bytes{0x80, 60, 64}));
    const std::vector<std::string> calls = fake_portmidi::calls();
    // Gives the position of the first such call. A call that was never made counts as
    // calls.size(), behind all the others, so where it should have come first the comparison
    // fails.
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("Pm_Close 3"), at("Pm_Terminate"));
    EXPECT_LT(at("Pm_Close 2"), at("Pm_Terminate"));
    EXPECT_LT(at("Pm_Terminate"), at("Pm_Initialize"));
    EXPECT_LT(at("Pm_Initialize"), at("Pm_OpenOutput 3"));
    // The very next call after the opening is a write, and the line below shows that it is the
    // program change, so no note can sound with the wrong instrument.
    EXPECT_EQ(calls[static_cast<std::size_t>(at("Pm_OpenOutput 3")) + 1], "Pm_WriteShort 3");
    EXPECT_EQ(fake_portmidi::written_to(3).front(), (fake_portmidi::Bytes{0xC0, 16, 0}));
    EXPECT_LT(at("Pm_OpenOutput 3"), at("Pm_OpenInput 4"));
    EXPECT_TRUE(dialogs.shown.empty());
    play(4, {{0x90, 64, 90}}, 3, 2);  // Pads plays through Synth B again
    EXPECT_EQ(sent_to(3).back(), on(64, 90));

    // Unplugged meanwhile: the user is told, the output goes to the built-in synthesizer, the
    // input to 「なし」.
    pm().on_initialise = [](fake_portmidi::State& state) { state.devices = {{"Synth A"}}; };
    choose_row(outputs_combo(), outputs_combo()->count() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.output_chooser->loading(); }))
        << "the built-in synthesizer never finished loading";
    // The output is told first and then the input, each in its own box, as both are missing here.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text,
              "MIDI出力「Synth B」が見つかりません。\n\n"
              "代わりに内蔵シンセサイザーを使います。");
    EXPECT_EQ(dialogs.shown[1].text,
              "MIDI入力「Pads」が見つかりません。\n\n入力は「なし」にしました。");
    EXPECT_EQ(outputs_combo()->currentText(), "内蔵シンセサイザー");
    EXPECT_EQ(inputs()->currentText(), "なし");
    // The whole record of the new synthesizer is the program change to 16, the organ chosen at the
    // start: the instrument is carried over and no note is.
    EXPECT_EQ(synth_sound.sent, (std::vector<Sent>{program(16)}));
    // Synth A is still listed but is not opened in Synth B's place, so no stream remains.
    EXPECT_EQ(pm().open_streams, 0);
}

}  // namespace
