// What an input plays through the output: notes, controllers and bend on channel 0, the pedal,
// ending what it left sounding or moved, and switching outputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "doubles/fake_portmidi.h"
#include "doubles/recording_output.h"
#include "midi/input_through.h"
#include "midi/shared_output.h"
#include "support/portmidi_fixture.h"

namespace {

using doubles::bend;
using doubles::control;
using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::Written;

struct Through {
    doubles::Recording out;
    midi::SharedOutput output{std::make_unique<doubles::RecordingOutput>(out)};
    std::vector<std::vector<int>> told;  // the notes sounding, after each change
    midi::InputThrough through{output,
                               [this](const std::vector<int>& notes) { told.push_back(notes); }};
    void receive(const Written& messages) {
        for (const fake_portmidi::Bytes& m : messages) {
            through.receive({m.at(0), m.at(1), m.size() > 2 ? m[2] : std::uint8_t{0}});
        }
    }
};

TEST(InputThrough, PlaysNotesControllersAndBendOnChannelZeroAtTheirOwnVelocity) {
    Through t;
    t.receive({{0x93, 60, 90},  // channel 4: played on channel 0 all the same
               {0x90, 64, 30},
               {0xB5, 1, 70},  // modulation
               {0xE0, 0x00, 0x50},
               {0x80, 60, 12},   // a note off's release velocity
               {0x90, 64, 0}});  // a note on at velocity 0 is a note off
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{on(60, 90), on(64, 30), control(1, 70),
                                             bend(0x50 << 7), off(60, 12), off(64, 64)}));
    EXPECT_EQ(t.told, (std::vector<std::vector<int>>{{60}, {60, 64}, {64}, {}}));
}

TEST(InputThrough, IgnoresWhatItDoesNotPlayAndChangesNothingForIt) {
    Through t;
    t.receive({{0xF8, 0},
               {0xFE, 0},
               {0xF0, 0x7E},
               {0x7F, 0x7F},
               {0xC0, 5},
               {0xA0, 60, 50},
               {0xD0, 40},
               {0x80, 60, 64}});  // clock, sensing, SysEx, data, program, pressure,
                                  // and a note off for a note never struck
    EXPECT_TRUE(t.out.sent.empty());
    EXPECT_TRUE(t.told.empty());
}

TEST(InputThrough, WhileThePedalIsDownReleasedNotesSoundOnUntilItComesUp) {
    Through t;
    t.receive({{0x90, 60, 80}, {0xB0, 64, 127}, {0x80, 60, 0}, {0x90, 67, 80}, {0x80, 67, 0}});
    EXPECT_EQ(t.through.sounding(), (std::vector<int>{60, 67}));
    t.receive({{0x90, 60, 100}});  // struck again while the pedal holds it: struck anew
    t.receive({{0xB0, 64, 0}});
    EXPECT_EQ(t.through.sounding(), (std::vector<int>{60}));
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{on(60, 80), control(64, 127), off(60, 0), on(67, 80),
                                             off(67, 0), on(60, 100), control(64, 0)}));
    EXPECT_EQ(t.told.back(), (std::vector<int>{60}));
}

TEST(InputThrough, EndingAllEndsTheKeysThePedalAndTheBendAndLaterReleasesSendNothing) {
    Through t;
    t.receive({{0x90, 60, 80}, {0x90, 64, 80}, {0xB0, 64, 100}, {0x80, 64, 0}, {0xE0, 0, 0}});
    t.out.sent.clear();
    t.through.end_all(24);
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{off(60, 64), control(64, 0), bend(8192)}));
    EXPECT_TRUE(t.through.sounding().empty());
    EXPECT_EQ(t.told.back(), std::vector<int>{});
    t.out.sent.clear();
    t.receive({{0x80, 60, 0}});  // the key the user still held comes up
    t.through.end_all(24);       // nothing left to end
    EXPECT_TRUE(t.out.sent.empty());
}

TEST(InputThrough, EndingAllResetsTheControllersItMovedAndRestoresWhatAResetKeeps) {
    Through t;
    // A fader at 0, the modulation wheel and another bank: left so, the piano tab and the
    // progression would sound silent, wobbly or from the other bank.
    t.receive({{0xB0, 7, 0}, {0xB0, 1, 90}, {0xB0, 0, 8}, {0x90, 60, 80}});
    t.out.sent.clear();
    t.through.end_all(24);
    EXPECT_EQ(t.out.sent,
              (std::vector<Sent>{off(60, 64), control(121, 0), control(7, 100), control(10, 64),
                                 control(0, 0), control(32, 0), program(24)}));
    t.out.sent.clear();
    t.through.end_all(24);  // reset once: nothing has moved since
    EXPECT_TRUE(t.out.sent.empty());
}

TEST(InputThrough, LostMessagesEndTheNotesAndLiftThePedalAndPlayingGoesOn) {
    Through t;
    t.receive({{0xB0, 64, 127}, {0x90, 60, 80}, {0x90, 64, 80}, {0x80, 64, 0}});
    t.out.sent.clear();
    t.through.lost();  // 60's note off may have been among the messages lost
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{off(60, 64), control(64, 0)}));
    EXPECT_TRUE(t.through.sounding().empty());
    EXPECT_EQ(t.told.back(), std::vector<int>{});
    t.receive({{0x80, 60, 0}, {0x90, 67, 70}});  // the late release sends nothing
    EXPECT_EQ(t.out.sent.back(), on(67, 70));
    EXPECT_EQ(t.out.sent.size(), 3u);
}

TEST(InputThrough, SwitchingOutputsEndsTheInputsNotesOnTheOldOneAndPlaysOnTheNew) {
    Through t;
    doubles::Recording next;
    t.receive({{0x90, 60, 80}, {0xB0, 64, 127}, {0xB0, 1, 30}});
    t.out.sent.clear();
    std::unique_ptr<midi::Output> old =
        t.through.switch_output(std::make_unique<doubles::RecordingOutput>(next), 40);
    ASSERT_NE(old, nullptr);
    old->close();
    EXPECT_EQ(t.out.sent, (std::vector<Sent>{off(60, 64), control(64, 0), control(121, 0),
                                             control(7, 100), control(10, 64), control(0, 0),
                                             control(32, 0), program(40), doubles::closed()}));
    t.receive({{0x80, 60, 0}, {0x90, 62, 90}});  // the held key comes up: nothing to end
    EXPECT_EQ(next.sent, (std::vector<Sent>{on(62, 90)}));
    EXPECT_TRUE(t.through.switch_output(nullptr, 0) != nullptr);  // hands the new one back
    EXPECT_EQ(next.sent.back(), off(62, 64));
}

}  // namespace
