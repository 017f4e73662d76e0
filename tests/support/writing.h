#pragma once

// The chord tab with nothing generated, shown, and how a test writes on it: what the writing,
// typing and palette tests share.
#include "support/chord_tab.h"
#include "theory/palette.h"

namespace support {

inline QStringList chords_of(const ui::ChordPalette* palette) {
    QStringList chords;
    for (const theory::PaletteChord& chord : palette->chords()) {
        chords << QString::fromStdString(chord.symbol);
    }
    return chords;
}

// The tab with nothing generated, shown.
class WritingTest : public support::ChordTabFixture<doubles::FakeClock::Mode::gated> {
protected:
    void SetUp() override {
        tab.bpm_var->setText("60");
        tab.resize(600, 470);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    }
    // Clicks the palette's chord of `degree` (0 for the first) and, when it sounds, waits until
    // it does.
    void choose(int degree, bool sounds = true) {
        const std::size_t waits = clock.deadlines().size();
        click(tab.palette->buttons[static_cast<std::size_t>(degree)]);
        if (sounds) {
            ASSERT_TRUE(clock.wait_for_sleepers(waits + 1)) << "the chord written never sounded";
        }
        QCoreApplication::sendPostedEvents();
    }
    void key(QWidget* to, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send_key(to, QEvent::KeyPress, code, false, modifiers);
        send_key(to, QEvent::KeyRelease, code, false, modifiers);
    }
    // A shortcut as the window system delivers it to the widget with the focus.
    void shortcut(QWidget* focused, const QKeySequence& keys) {
        focused->setFocus(Qt::OtherFocusReason);
        QTest::keySequence(focused, keys);
        QCoreApplication::sendPostedEvents();
    }
    QString line() const { return tab.result_var->text(); }
    // Chord notes (playback's velocity) switched on since message `from`.
    std::vector<std::vector<int>> chords_played(std::size_t from = 0) const {
        std::vector<std::vector<int>> chords;
        bool in_chord = false;
        for (std::size_t i = from; i < out.sent.size(); ++i) {
            const Sent& s = out.sent[i];
            if (s.kind == doubles::Kind::on && s.data2 == midi::CHORD_VELOCITY) {
                if (!in_chord) {
                    chords.emplace_back();
                }
                chords.back().push_back(s.data1);
                in_chord = true;
            } else {
                in_chord = false;
            }
        }
        return chords;
    }
    void next_beat() {
        const std::size_t waits = clock.deadlines().size();
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        QCoreApplication::sendPostedEvents();
    }
};

}  // namespace support
