#pragma once

// The chord tab on its own, sending through the shared output as in the program: what the window
// tests and the writing tests share.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <map>
#include <random>
#include <vector>

#include "doubles/fake_clock.h"
#include "doubles/recording_dialogs.h"
#include "doubles/recording_output.h"
#include "midi/playback.h"
#include "midi/shared_output.h"
#include "ui/chords/chord_progression_tab.h"
#include "ui/piano/piano_tab.h"

// Failures show text as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace support {

using doubles::Sent;

// A key event as a widget gets it from the window system.
inline void send_key(QWidget* to, QEvent::Type type, int code, bool repeat = false,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(type, code, modifiers, QString(), repeat);
    QApplication::sendEvent(to, &event);
}

// The tabs sending through the shared output, as in the program. Free running, playback runs
// to its end at once; gated, it waits in each chord until the test moves the clock on.
template <doubles::FakeClock::Mode mode>
class ChordTabFixture : public testing::Test {
protected:
    doubles::FakeClock clock{mode};
    doubles::Recording out;
    midi::SharedOutput player{std::make_unique<doubles::RecordingOutput>(out, clock)};
    doubles::RecordingDialogs dialogs;
    std::mt19937 random{42};
    ui::PianoTab piano{player};
    ui::ChordProgressionTab tab{player, piano, dialogs, random, clock};

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Until the playback thread has ended and the tab has heard of it.
    [[nodiscard]] bool finished() {
        if (QTest::qWaitFor([&] { return !tab.playing(); })) {
            return true;
        }
        ADD_FAILURE() << "waited five seconds for playback to finish";
        return false;
    }
    static QStringList items(QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i) {
            list << combo->itemText(i);
        }
        return list;
    }
    std::vector<int> notes_on() const {
        std::vector<int> notes;
        for (const Sent& s : out.sent) {
            if (s.kind == doubles::Kind::on) {
                notes.push_back(s.data1);
            }
        }
        return notes;
    }
};

class PlaybackTest : public ChordTabFixture<doubles::FakeClock::Mode::gated> {
protected:
    void SetUp() override {
        click(tab.generate_button);  // C G Am F
        tab.bpm_var->setText("60");
        tab.resize(600, 470);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    }
    // Clicks chord `index` in the line, as a user does, and waits until it sounds.
    void click_chord(int index) {
        const std::size_t waits = clock.deadlines().size();
        QTest::mouseClick(tab.result_var, Qt::LeftButton, {},
                          tab.result_var->chord_rect(index).center().toPoint());
        ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        QCoreApplication::sendPostedEvents();
    }
    // Chord notes (playback's velocity) that have gone on and not yet off.
    std::vector<int> chord_notes_sounding() const {
        std::map<int, int> balance;
        for (const Sent& sent : out.sent) {
            if (sent.data2 == midi::CHORD_VELOCITY) {
                balance[sent.data1] += sent.kind == doubles::Kind::on    ? 1
                                       : sent.kind == doubles::Kind::off ? -1
                                                                         : 0;
            }
        }
        std::vector<int> notes;
        for (const auto& [note, count] : balance) {
            if (count > 0) {
                notes.push_back(note);
            }
        }
        return notes;
    }
    // Starts the shown progression and waits until its first chord is sounding.
    void play() {
        const std::size_t waits = clock.deadlines().size();
        click(tab.play_button);
        ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        QCoreApplication::sendPostedEvents();
    }
    // The chords drawn in the sounding colour, as the screen shows them.
    std::vector<int> red_chords() {
        const QImage image = tab.result_var->grab().toImage();
        std::vector<int> red;
        for (int chord = 0; chord < tab.result_var->chord_count(); ++chord) {
            const QRect area = tab.result_var->chord_rect(chord).toAlignedRect();
            bool found = false;
            for (int x = area.left(); x <= area.right() && !found; ++x) {
                for (int y = area.top(); y <= area.bottom() && !found; ++y) {
                    found = image.pixelColor(x, y) == ui::SOUNDING_CHORD_COLOR;
                }
            }
            if (found) {
                red.push_back(chord);
            }
        }
        return red;
    }
    // Moves on by one beat of 60 BPM and waits until the next chord is sounding.
    void next_chord() {
        const std::size_t waits = clock.deadlines().size();
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        QCoreApplication::sendPostedEvents();
    }
};

}  // namespace support
