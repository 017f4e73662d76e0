#pragma once

// The window driven as a user would drive it, with the checks the stuck-notes property test makes
// after every step.
#include <QApplication>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "doubles/recording_output.h"
#include "midi/playback.h"
#include "support/chord_tab.h"
#include "support/main_window.h"
#include "theory/lead_sheet.h"
#include "theory/naming.h"
#include "theory/timeline.h"
#include "ui/main_app.h"
#include "ui/piano/keyboard_layout.h"
#include "ui/piano/piano_tab.h"

namespace support {

// Drives the window with long random runs of everything a user can do to the keyboard and to
// playback, then closes it. Every note on must be ended by exactly one note off before the output
// closes, the keys drawn down must be exactly the keyboard's notes sounding, and a chord may only
// sound while playback is on.
class StuckNotes : public MainAppTest {
protected:
    StuckNotes() : MainAppTest({{"Fake Synth"}, {"Fake Keys", false}}) {}
    void SetUp() override {
        MainAppTest::SetUp();
        window.close();  // each sequence has a window of its own, which opens nothing once closed
        open_window();
    }
    void open_window() {
        app.reset();
        app = std::make_unique<ui::MainApp>(player, outputs, dialogs, random, clock);
        app->chord_tab->generate_progression();
        out.sent.clear();
        static_cast<void>(player.replace(std::make_unique<doubles::RecordingOutput>(out)));
        app->output_chooser->set_in_use(0);
        app->show();
        app->resize(600, 500);
        QApplication::processEvents();
        app->input_chooser->choose(0);
    }

    ui::PianoKeyboard* keys() { return app->piano_tab->canvas; }
    ui::ChordProgressionTab* chords() { return app->chord_tab; }

    QPoint random_point(std::mt19937& r) {
        std::uniform_int_distribution<int> x(-60, keys()->width() + 60);
        std::uniform_int_distribution<int> y(-60, keys()->height() + 60);
        QPoint p(x(r), y(r));
        return p.isNull() ? QPoint(1, 1) : p;  // QTest reads (0, 0) as "the centre"
    }

    void key(QEvent::Type type, int code, bool repeat) { send_key(keys(), type, code, repeat); }

    // The play button, and waiting until the first chord sounds when it starts playback.
    void press_play() {
        // With every chord deleted, there is nothing to play: a warning instead.
        const bool starting = !chords()->playing() && chords()->result_var->chord_count() > 0;
        const std::size_t waits = clock.deadlines().size();
        chords()->play_button->click();
        if (starting) {
            ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        }
    }
    // One beat on (90 BPM), or on to what playback waits for when that is later (the end of a
    // long chord), and waiting until each thread that sounds waits again or has ended: the chord
    // tab's playback, and the practice tab's run in time and model chord.
    void next_beat() {
        const std::vector<doubles::FakeClock::time_point> deadlines = clock.deadlines();
        const auto until = deadlines.empty() ? clock.now() : deadlines.back();
        clock.advance(std::max<std::chrono::microseconds>(
            std::chrono::milliseconds(666),
            std::chrono::duration_cast<std::chrono::microseconds>(until - clock.now())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.waits_to_come() == sounding_threads(); }))
            << "after a beat, a thread that sounds neither waited again nor ended";
    }
    [[nodiscard]] int sounding_threads() const {
        return (app->chord_tab->sounding() ? 1 : 0) +
               (app->practice_tab->model_sounding() ? 1 : 0) +
               (app->practice_tab->practising_in_time() ? 1 : 0);
    }
    // On the practice tab: a run started in `mode` (its first wait waited for), or the one
    // running stopped.
    [[nodiscard]] std::optional<std::string> practise(int mode, bool sound) {
        app->notebook->setCurrentIndex(2);
        ui::PracticeTab* tab = app->practice_tab;
        tab->mode_var->setCurrentIndex(mode);  // a run in the other mode stops
        tab->sound_chords_var->setChecked(sound);
        const bool starting = !tab->practising() && tab->start_button->isEnabled();
        tab->start_button->click();
        if (starting && mode == 1 &&
            !QTest::qWaitFor([&] { return clock.waits_to_come() == sounding_threads(); })) {
            return "the run in time never began";
        }
        return std::nullopt;
    }
    // The practice tab's model of the chord to play.
    [[nodiscard]] std::optional<std::string> play_model() {
        app->notebook->setCurrentIndex(2);
        app->practice_tab->model_button->click();
        if (!QTest::qWaitFor([&] { return clock.waits_to_come() == sounding_threads(); })) {
            return "the model chord never waited";
        }
        return std::nullopt;
    }

    // A chord of the line played, as a click does: alone, or playback going on from it.
    void play_chord(int index) {
        const std::size_t waits = clock.deadlines().size();
        chords()->play_chord(index);
        if (index < chords()->result_var->chord_count()) {
            ASSERT_TRUE(clock.wait_for_sleepers(waits + 1));
        }
    }
    // Changes the progression as `change` does. A chord written (`writes`) while the progression
    // is not playing sounds alone, and is waited for.
    [[nodiscard]] std::optional<std::string> edit(const std::function<void()>& change,
                                                  bool writes = false) {
        const std::size_t waits = clock.deadlines().size();
        // Only a chord added to a full line is refused; any other sounds, the same chord again too.
        const int count = chords()->result_var->chord_count();
        const bool fits = chords()->result_var->selected().value_or(count) < count ||
                          count < static_cast<int>(theory::MAX_CHORDS);
        const bool alone = writes && fits && !chords()->playing();
        change();
        if (alone && !clock.wait_for_sleepers(waits + 1)) {
            return "the chord written never sounded";
        }
        QCoreApplication::sendPostedEvents();
        return std::nullopt;
    }

    // Plays on the MIDI keyboard, and waits until the window has dealt with it: a volume change
    // follows, and when it reaches the output everything before it has.
    void play_input(std::vector<fake_portmidi::Bytes> messages) {
        messages.push_back({0xB0, 7, static_cast<std::uint8_t>(++marks % 128)});
        const doubles::Sent mark = doubles::control(7, marks % 128);
        const std::size_t seen = out.sent.size();
        fake_portmidi::deliver(1, messages);
        ASSERT_TRUE(out.wait_until([&](const std::vector<Sent>& sent) {
            return std::find(sent.begin() + static_cast<long>(seen), sent.end(), mark) !=
                   sent.end();
        }));
        QCoreApplication::processEvents();  // the window's report of what sounds
    }

    // What the user holds at the moment: the mouse button and the letters pressed, and on the
    // MIDI keyboard the keys down, the pedal, and the notes it holds.
    bool mouse_held = false;
    std::set<int> letters_held;
    std::set<int> input_held, input_sustained;
    bool pedal_down = false;
    int marks = 0;
    doubles::Recording out;
    std::unique_ptr<ui::MainApp> app;

    // Checks the messages so far; returns a description of the first fault, or nothing. The
    // keyboard plays at velocity 127 and playback at 100, so each is followed on its own.
    std::optional<std::string> fault() const {
        // What the window shows is checked once it has heard of what playback and the input did.
        QCoreApplication::sendPostedEvents();
        // The keyboard plays at velocity 127, playback at 100, the MIDI keyboard at 80 and ends
        // its notes at 0 or 64; the metronome clicks on a channel of its own.
        std::array<int, 128> keyboard{}, chord{}, input{}, clicks{}, accompaniment{}, model{};
        for (const Sent& s : out.sent) {
            if (s.kind != doubles::Kind::on && s.kind != doubles::Kind::off) {
                continue;
            }
            auto& sounding = s.channel == theory::CLICK_CHANNEL         ? clicks
                             : s.channel == midi::ACCOMPANIMENT_CHANNEL ? accompaniment
                             : s.channel == midi::MODEL_CHANNEL         ? model
                             : s.data2 == ui::KEYBOARD_VELOCITY         ? keyboard
                             : s.data2 == midi::CHORD_VELOCITY          ? chord
                                                                        : input;
            if (s.kind == doubles::Kind::on && sounding[s.data1]++ != 0) {
                return "note " + std::to_string(s.data1) + " struck while sounding";
            }
            if (s.kind == doubles::Kind::off && sounding[s.data1]-- != 1) {
                return "note off " + std::to_string(s.data1) + " without its note on";
            }
        }
        const ui::KeyboardLayout& layout = app->piano_tab->canvas->layout();
        for (ui::KeyId id = 0; id < layout.key_count(); ++id) {
            if (keyboard[static_cast<std::size_t>(layout.key_id_to_note(id))] !=
                (app->piano_tab->canvas->is_down(id) ? 1 : 0)) {
                return "key " + std::to_string(id) + " drawn unlike its sound";
            }
        }
        const auto count = [](const std::array<int, 128>& notes) {
            return static_cast<int>(
                std::count_if(notes.begin(), notes.end(), [](int n) { return n > 0; }));
        };
        // A note only sounds while something the user holds started it.
        if (count(keyboard) > (mouse_held ? 1 : 0) + static_cast<int>(letters_held.size())) {
            return std::to_string(count(keyboard)) + " notes sounding with nothing held";
        }
        if (count(chord) > (app->chord_tab->sounding() ? 5 : 0)) {
            return std::to_string(count(chord)) + " chord notes sounding";
        }
        // The practice tab's clicks, accompaniment and model chord.
        const bool in_time = app->practice_tab->practising_in_time();
        if (count(clicks) > (app->chord_tab->sounding() ? 1 : 0) + (in_time ? 1 : 0)) {
            return std::to_string(count(clicks)) + " clicks sounding";
        }
        if (count(accompaniment) > (in_time ? 5 : 0)) {
            return std::to_string(count(accompaniment)) + " accompaniment notes sounding";
        }
        if (count(model) > (app->practice_tab->model_sounding() ? 5 : 0)) {
            return std::to_string(count(model)) + " model notes sounding";
        }
        // The MIDI keyboard's notes go off as its keys come up, the pedal or not; the piano
        // lights, and the name counts, those the pedal still holds too.
        std::set<int> input_on;
        for (int note = 0; note < 128; ++note) {
            if (input[static_cast<std::size_t>(note)] > 0) {
                input_on.insert(note);
            }
        }
        if (input_on != input_held) {
            return std::to_string(input_on.size()) + " input notes on for " +
                   std::to_string(input_held.size()) + " keys down";
        }
        std::set<int> input_sounding = input_held;
        input_sounding.insert(input_sustained.begin(), input_sustained.end());
        std::vector<int> lit_expected;
        for (int note : input_sounding) {
            if (note >= ui::BASE_NOTE && note < ui::BASE_NOTE + 12) {
                lit_expected.push_back(note);
            }
        }
        if (app->piano_tab->canvas->lit_notes() != lit_expected) {
            return std::string("the piano lights other input notes than sound");
        }
        std::vector<int> all(input_sounding.begin(), input_sounding.end());
        for (ui::KeyId id = 0; id < layout.key_count(); ++id) {
            if (app->piano_tab->canvas->is_down(id)) {
                all.push_back(layout.key_id_to_note(id));
            }
        }
        if (app->piano_tab->chord_name_var->text().toStdString() != theory::name_notes(all)) {
            return "the name shown is " + app->piano_tab->chord_name_var->text().toStdString() +
                   ", not " + theory::name_notes(all);
        }
        // The chord keyboard lights the chord sounding, whole whatever the pattern plays of it
        // (a chord struck and held: exactly the notes sounding), and nothing once playback ends.
        std::vector<int> chord_notes;
        for (int note = 0; note < 128; ++note) {
            if (chord[static_cast<std::size_t>(note)] > 0) {
                chord_notes.push_back(note);
            }
        }
        const std::vector<int> lit = app->chord_tab->chord_keyboard->lit_notes();
        if (!std::ranges::includes(lit, chord_notes) ||
            (!app->chord_tab->sounding() && !lit.empty())) {
            return std::string("the chord keyboard lights other notes than sound");
        }
        return std::nullopt;
    }

    // The colour on screen of each key, sampled clear of outlines and labels.
    std::optional<std::string> colour_fault() {
        if (keys()->height() < 12) {
            return std::nullopt;  // squeezed to its outlines: no face to look at
        }
        const QImage image = keys()->grab().toImage();
        const ui::KeyboardLayout& layout = keys()->layout();
        for (ui::KeyId id = 0; id < layout.key_count(); ++id) {
            const ui::Rect& r = layout.rect(id);
            const bool white = layout.is_white(id);
            // Beside the label, which a small keyboard draws over the key's middle.
            const QPoint at(static_cast<int>(r.x1 + 3),
                            static_cast<int>(white ? r.y2 * 0.7 : r.y2 * 0.25));
            if (image.pixelColor(at) != keys()->key_color(id)) {
                return "key " + std::to_string(id) + " painted in the wrong colour";
            }
        }
        return std::nullopt;
    }
};

}  // namespace support
