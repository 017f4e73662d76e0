#pragma once

// The whole window over the double of PortMidi's functions, as the program builds it: what the
// window tests share.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/fake_portmidi.h"
#include "doubles/recording_dialogs.h"
#include "doubles/recording_output.h"
#include "midi/device_catalogue.h"
#include "midi/portmidi_port.h"
#include "midi/shared_output.h"
#include "ui/main_app.h"

namespace support {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;

class MainAppTest : public testing::Test {
protected:
    explicit MainAppTest(std::vector<fake_portmidi::Device> devices = {{"Fake Synth"}})
        : portmidi(initialise(std::move(devices))) {}
    static std::unique_ptr<midi::PortMidi> initialise(std::vector<fake_portmidi::Device> devices) {
        fake_portmidi::reset();
        pm().devices = std::move(devices);
        return midi::PortMidi::initialise();
    }
    void SetUp() override {
        static_cast<void>(player.replace(portmidi->open_output(0, 0)));
        window.output_chooser->set_in_use(0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << "the window was never shown";
    }
    static fake_portmidi::State& pm() { return fake_portmidi::state(); }
    // On the progression tab: generate C G Am F, play it, and wait until C is sounding.
    void play_a_progression() {
        window.notebook->setCurrentIndex(1);
        QTest::mouseClick(window.chord_tab->generate_button, Qt::LeftButton);
        QTest::mouseClick(window.chord_tab->play_button, Qt::LeftButton);
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }
    // What reached device `id`, as the recording double shows it.
    static std::vector<Sent> sent_to(int id) {
        std::vector<Sent> sent;
        for (const fake_portmidi::Bytes& b : fake_portmidi::written_to(id)) {
            switch (b[0] & 0xF0) {
                case 0xC0:
                    sent.push_back(program(b[1]));
                    break;
                case 0x90:
                    sent.push_back(on(b[1], b[2]));
                    break;
                case 0xB0:
                    sent.push_back(doubles::control(b[1], b[2]));
                    break;
                case 0xE0:
                    sent.push_back(doubles::bend(b[1] | (b[2] << 7)));
                    break;
                default:
                    sent.push_back(off(b[1], b[2]));
            }
        }
        return sent;
    }

    std::unique_ptr<midi::PortMidi> portmidi;
    doubles::Recording synth_sound;
    std::function<std::unique_ptr<midi::Output>(int)> open_synth = [this](int program) {
        auto synth = std::make_unique<doubles::RecordingOutput>(synth_sound);
        synth->set_instrument(program);
        return synth;
    };
    // Called as a device output begins to open: the time a switch takes, for a test to act in.
    std::function<void(int id)> while_opening;
    midi::DeviceCatalogue outputs{portmidi->devices(),
                                  [this](int id, int program) {
                                      if (while_opening) {
                                          while_opening(id);
                                      }
                                      return portmidi->open_output(id, program);
                                  },
                                  "内蔵シンセサイザー",
                                  [this](int program) { return open_synth(program); },
                                  [this](int id, midi::InputHandlers handlers) {
                                      return portmidi->open_input(id, std::move(handlers));
                                  },
                                  [this] {
                                      portmidi->search_again();
                                      return portmidi->devices();
                                  }};
    midi::SharedOutput player;
    doubles::RecordingDialogs dialogs;
    std::mt19937 random{1};
    doubles::FakeClock clock{doubles::FakeClock::Mode::gated};
    ui::MainApp window{player, outputs, dialogs, random, clock};
};

// What a user does with a drop-down and the keyboard: open the list, move to the row, take it.
inline void choose_row(QComboBox* combo, int row) {
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }))
        << "the drop-down's list never opened";
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Return);
}

// The window with two outputs and two inputs: what the input and searching tests share.
class InputTest : public MainAppTest {
protected:
    // Device ids: 0 and 2 are outputs, 1 and 3 inputs.
    InputTest() : MainAppTest({{"Synth A"}, {"Keyboard", false}, {"Synth B"}, {"Pads", false}}) {}
    QComboBox* inputs() { return window.input_chooser->input_combo; }
    QComboBox* outputs_combo() { return window.output_chooser->output_combo; }
    QStringList items(QComboBox* combo) {
        QStringList names;
        for (int i = 0; i < combo->count(); ++i) {
            names << combo->itemText(i);
        }
        return names;
    }
    // Plays messages on input device `device` and waits until the output device `to` has been
    // sent `count` messages in all, and the window has heard of them.
    void play(int device, const std::vector<fake_portmidi::Bytes>& messages, int to,
              std::size_t count) {
        fake_portmidi::deliver(device, messages);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent_to(to).size() >= count; }))
            << sent_to(to).size() << " of " << count;
        // The window was told before the last message was sent: its report is queued.
        QCoreApplication::processEvents();
    }
    std::vector<int> lit() { return window.piano_tab->canvas->lit_notes(); }
    QString name() { return window.piano_tab->chord_name_var->text(); }
};

}  // namespace support
