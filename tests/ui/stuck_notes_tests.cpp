// No note is ever left sounding: long seeded runs of everything a user can do, each step checked,
// and a failing run printed step by step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/hang_guard.h"
#include "support/stuck_notes.h"
#include "theory/palette.h"
#include "theory/sheet_chord.h"

namespace {

using doubles::Sent;
using support::StuckNotes;

// 1500 sequences in three runs of 500, which CTest runs side by side; the sanitizer builds run the
// first alone, enough to meet every thread and every path of the window.
class StuckNotesRun : public StuckNotes, public testing::WithParamInterface<int> {};

// A seed makes one sequence: an action and its details are drawn, logged and carried out, and then
// fault() is asked. The fields mouse_held, letters_held, input_held, input_sustained and
// pedal_down are the test's own account of what the user holds, so a step that sends an event has
// to update them in the same way. The first problem ends the sequence and prints its log;
// otherwise the window is closed, the messages are balanced and a new window is opened for the
// next seed.
TEST_P(StuckNotesRun, NoSequenceOfActionsLeavesANoteSounding) {
    support::allow_seconds(200);  // 500 sequences of 60 steps
    constexpr int sequences = 500;
    constexpr int steps = 60;
    // The parameters 0, 1 and 2 start at seeds 0, 500 and 1000, so the runs share no sequence.
    const int first = GetParam() * sequences;
    const std::array<int, 14> codes{Qt::Key_A, Qt::Key_W, Qt::Key_S, Qt::Key_E, Qt::Key_D,
                                    Qt::Key_F, Qt::Key_T, Qt::Key_G, Qt::Key_Y, Qt::Key_H,
                                    Qt::Key_U, Qt::Key_J, Qt::Key_K, Qt::Key_Z};
    for (int seed = first; seed < first + sequences; ++seed) {
        // Everything random in a sequence comes from this generator, so the same build repeats a
        // failing seed exactly. Adding, removing or reordering a draw changes what the seeds do.
        std::mt19937 r(static_cast<unsigned>(seed));
        std::vector<std::string> log;
        std::optional<std::string> problem;
        for (int step = 0; step < steps && !problem; ++step) {
            // The range has to match the cases below, or a new case is never drawn. Press and
            // release have two numbers each and so come twice as often as a drag.
            const int action = std::uniform_int_distribution<int>(0, 29)(r);
            const QPoint p = random_point(r);
            // The upper bound is the last index of codes and has to follow its size.
            const int code = codes[std::uniform_int_distribution<std::size_t>(0, 13)(r)];
            // One key event in four is marked as auto-repeat.
            const bool repeat = std::uniform_int_distribution<int>(0, 3)(r) == 0;
            const std::string where = " " + std::to_string(p.x()) + "," + std::to_string(p.y());
            switch (action) {
                case 0:
                case 1:
                    log.push_back("press" + where);
                    QTest::mousePress(keys(), Qt::LeftButton, {}, p);
                    mouse_held = true;
                    break;
                case 2:
                case 3:
                    log.push_back("release" + where);
                    QTest::mouseRelease(keys(), Qt::LeftButton, {}, p);
                    mouse_held = false;
                    break;
                case 4:
                    log.push_back("drag" + where);
                    QTest::mouseMove(keys(), p);
                    break;
                case 5: {
                    const QSize size(std::uniform_int_distribution<int>(140, 900)(r),
                                     std::uniform_int_distribution<int>(100, 500)(r));
                    log.push_back("resize " + std::to_string(size.width()) + "x" +
                                  std::to_string(size.height()));
                    // The size drawn is meant for the keys, but only the window can be resized, so
                    // the height of everything around them is added: with a window of 600 and keys
                    // of 200, a drawn height of 300 asks for 700.
                    app->resize(size + QSize(0, app->height() - keys()->height()));
                    // The new layout has to be in force before the step is checked.
                    QApplication::processEvents();
                    break;
                }
                case 6:
                    // Qt's codes for the letter keys equal their ASCII capitals, so the cast
                    // prints the letter itself.
                    log.push_back(std::string("key down ") + char(code) +
                                  (repeat ? " (repeat)" : ""));
                    key(QEvent::KeyPress, code, repeat);
                    // A set, so pressing a letter that is already down changes nothing in the
                    // account.
                    letters_held.insert(code);
                    break;
                case 7:
                    log.push_back(std::string("key up ") + char(code) +
                                  (repeat ? " (repeat)" : ""));
                    key(QEvent::KeyRelease, code, repeat);
                    // A release marked as auto-repeat comes while the key is still down, so the
                    // letter stays held.
                    if (!repeat) {
                        letters_held.erase(code);
                    }
                    break;
                case 8: {
                    const int which = std::uniform_int_distribution<int>(0, 2)(r);
                    if (which == 0) {
                        log.push_back("focus lost");
                        // Sent straight to the widget, so the step does not depend on a window
                        // system that really moves the focus.
                        QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                        QApplication::sendEvent(keys(), &lost);
                    } else {
                        log.push_back("other tab and back");
                        // Leaves the piano's page and returns at once, possibly with keys and the
                        // mouse still held.
                        app->notebook->setCurrentIndex(1);
                        app->notebook->setCurrentIndex(0);
                    }
                    break;
                }
                case 9:
                    log.push_back("instrument");
                    app->piano_tab->inst_combo->setCurrentIndex(
                        std::uniform_int_distribution<int>(0, 7)(r));
                    break;
                case 10:
                    // The label is chosen before the button is pressed, since the press itself
                    // changes whether it is playing. The same goes for the other labels that name
                    // a state.
                    log.push_back(chords()->playing() ? "stop" : "play");
                    press_play();
                    break;
                case 11:
                    log.push_back("a beat passes");
                    next_beat();
                    break;
                case 12: {
                    const int chord = std::uniform_int_distribution<int>(0, 3)(r);
                    log.push_back((chords()->playing() ? "click during playback on chord "
                                                       : "click on chord ") +
                                  std::to_string(chord));
                    play_chord(chord);
                    break;
                }
                case 13:
                    log.push_back(chords()->loop_var->isChecked() ? "loop off" : "loop on");
                    chords()->loop_var->toggle();
                    break;
                case 14: {
                    // Some of these notes can also come from the letter keys, so one note may be
                    // held from two sources at once and be released by only one of them.
                    const int note = std::uniform_int_distribution<int>(55, 76)(r);
                    log.push_back("input note on " + std::to_string(note));
                    play_input({{0x90, static_cast<std::uint8_t>(note), 80}});
                    // insert reports true only for a note not yet held. If the pedal was keeping
                    // that note, it now counts as held again and no longer as sustained.
                    if (input_held.insert(note).second) {
                        input_sustained.erase(note);
                    }
                    break;
                }
                case 15: {
                    const int note = std::uniform_int_distribution<int>(55, 76)(r);
                    // In MIDI a note on with velocity 0 is a note off, so both forms are sent.
                    const bool as_note_on = std::uniform_int_distribution<int>(0, 1)(r) == 0;
                    log.push_back("input note off " + std::to_string(note) +
                                  (as_note_on ? " (velocity 0)" : ""));
                    play_input({{static_cast<std::uint8_t>(as_note_on ? 0x90 : 0x80),
                                 static_cast<std::uint8_t>(note), 0}});
                    // Only a note that was really held passes to the pedal; a stray note off must
                    // not make the account expect a sounding note.
                    if (input_held.erase(note) != 0 && pedal_down) {
                        input_sustained.insert(note);
                    }
                    break;
                }
                case 16:
                    log.push_back(pedal_down ? "pedal up" : "pedal down");
                    // Flipped first, so the message below carries the new state: 127 for down, 0
                    // for up.
                    pedal_down = !pedal_down;
                    play_input({{0xB0, 64, static_cast<std::uint8_t>(pedal_down ? 127 : 0)}});
                    // Raising the pedal ends the notes it alone was keeping; those still held on
                    // the input stay in input_held.
                    if (!pedal_down) {
                        input_sustained.clear();
                    }
                    break;
                case 17: {
                    const int group = std::uniform_int_distribution<int>(0, 2)(r);
                    // Set before the degree is drawn, because the number of chords is read from
                    // the palette in its new group. The remainder then brings 0 to 6 into range:
                    // with 4 chords, 6 becomes 2.
                    chords()->palette->set_group(static_cast<theory::PaletteGroup>(group));
                    const int degree = std::uniform_int_distribution<int>(0, 6)(r) %
                                       static_cast<int>(chords()->palette->chords().size());
                    // The upper end is included, so the place may also be the one after the last
                    // chord.
                    const int place = std::uniform_int_distribution<int>(
                        0, chords()->result_var->chord_count())(r);
                    log.push_back("write degree " + std::to_string(degree) + " of group " +
                                  std::to_string(group) + " at " + std::to_string(place));
                    // The action is handed over as a function so that edit can run it and return
                    // what it finds wrong. The flag marks edits that write a chord, which is then
                    // heard.
                    problem = edit(
                        [&] {
                            chords()->result_var->set_selected(place);
                            chords()->palette->choose(degree);
                        },
                        /*writes=*/true);
                    break;
                }
                case 18: {
                    // Not tied to the number of chords, so a place past the end of the line is
                    // tried as well.
                    const int place = std::uniform_int_distribution<int>(0, 4)(r);
                    log.push_back("delete chord " + std::to_string(place));
                    problem = edit([&] { chords()->editor->remove_chord(place); });
                    break;
                }
                case 19: {
                    const bool undo = std::uniform_int_distribution<int>(0, 1)(r) == 0;
                    log.push_back(undo ? "undo" : "redo");
                    // Undo or redo with nothing left to do is drawn too, and QUndoStack then does
                    // nothing.
                    problem = edit([&] {
                        if (undo) {
                            chords()->editor->undo_stack->undo();
                        } else {
                            chords()->editor->undo_stack->redo();
                        }
                    });
                    break;
                }
                case 20: {
                    const int by = std::uniform_int_distribution<int>(0, 1)(r) == 0 ? -1 : 1;
                    log.push_back("transpose " + std::to_string(by));
                    problem = edit([&] { chords()->editor->transpose(by); });
                    break;
                }
                case 21:
                    log.push_back("voicing");
                    // Switches between the two entries: 1 - 0 is 1 and 1 - 1 is 0.
                    chords()->voicing_var->setCurrentIndex(1 -
                                                           chords()->voicing_var->currentIndex());
                    break;
                case 22: {
                    // A chord's inversion changed from the line's menu: heard as a chord written.
                    const int count = chords()->result_var->chord_count();
                    // With no chord there is nothing to invert, and the range 0 to count - 1 below
                    // would be invalid. The step then does nothing and logs nothing, but is still
                    // checked.
                    if (count == 0) {
                        break;
                    }
                    const int place = std::uniform_int_distribution<int>(0, count - 1)(r);
                    const theory::SheetChord& chord =
                        chords()->editor->sheet().chords[static_cast<std::size_t>(place)];
                    const auto k = std::uniform_int_distribution<std::size_t>(
                        0, theory::inversion_count(chord) - 1)(r);
                    log.push_back("inversion " + std::to_string(k) + " of chord " +
                                  std::to_string(place));
                    // Worked out before the edit, as a value of its own: chord is a reference, and
                    // the edit changes the sheet it was taken from.
                    const theory::SheetChord changed = theory::inverted(chord, k);
                    problem = edit(
                        [&] {
                            chords()->result_var->set_selected(place);
                            chords()->editor->change_chord(place, changed);
                        },
                        /*writes=*/true);
                    break;
                }
                case 23: {
                    const int pattern = std::uniform_int_distribution<int>(0, 3)(r);
                    log.push_back("pattern " + std::to_string(pattern));
                    chords()->pattern_var->setCurrentIndex(pattern);
                    break;
                }
                case 24: {
                    const bool metronome = std::uniform_int_distribution<int>(0, 1)(r) == 0;
                    QCheckBox* box = metronome ? chords()->metronome_var : chords()->count_in_var;
                    log.push_back(metronome ? "metronome" : "count-in");
                    box->setChecked(!box->isChecked());
                    break;
                }
                case 25: {
                    const int place = std::uniform_int_distribution<int>(0, 4)(r);
                    // Two times in three the chord grows longer.
                    const bool longer = std::uniform_int_distribution<int>(0, 2)(r) != 0;
                    log.push_back((longer ? "longer chord " : "shorter chord ") +
                                  std::to_string(place));
                    problem = edit([&] { chords()->editor->step_length(place, longer); });
                    break;
                }
                case 26: {
                    const int meter = std::uniform_int_distribution<int>(0, 3)(r);
                    log.push_back("meter " + std::to_string(meter));
                    chords()->meter_var->setCurrentIndex(meter);
                    break;
                }
                case 27: {
                    // Practice in either mode, the progression sounding or not.
                    const int mode = std::uniform_int_distribution<int>(0, 1)(r);
                    const bool sound = std::uniform_int_distribution<int>(0, 1)(r) == 0;
                    log.push_back(std::string("practise ") + (mode == 1 ? "in time" : "waiting") +
                                  (sound ? " with chords" : ""));
                    problem = practise(mode, sound);
                    break;
                }
                case 28:
                    log.push_back("model chord");
                    problem = play_model();
                    break;
                case 29: {
                    // Unlike the other tab step, this one stays where it goes, so later steps may
                    // act on a piano that is not in view.
                    const int tab = std::uniform_int_distribution<int>(0, 2)(r);
                    log.push_back("tab " + std::to_string(tab));
                    app->notebook->setCurrentIndex(tab);
                    break;
                }
            }
            // Asked only if the step itself reported nothing, so that the first problem is the one
            // printed.
            if (!problem) {
                problem = fault();
            }
        }
        // The piano's colours are looked at on its page; the window closes on whichever is open,
        // the practice maybe running.
        if (!problem && app->notebook->currentIndex() == 0) {
            problem = colour_fault();
        }
        if (!problem) {
            log.push_back(chords()->playing()                       ? "close while playing"
                          : app->practice_tab->practising_in_time() ? "close while practising"
                                                                    : "close");
            // Chords written by hand are not kept: 「保存しない」 when closing asks about them.
            dialogs.ask_answers = {1};
            app->close();
            // Emptied before fault() is asked again: from here on a note still sounding from the
            // input has no excuse.
            input_held.clear();  // closing ended them, and the pedal
            input_sustained.clear();
            problem = fault();
            if (!problem && keys()->any_down()) {
                problem = "keys still down after closing";
            }
            // Searches from the end for the last message of controller 64, the sustain pedal. If
            // none was ever sent, the search ends at rend() and there is nothing to check.
            const auto pedal = std::find_if(out.sent.rbegin(), out.sent.rend(), [](const Sent& s) {
                return s.kind == doubles::Kind::control && s.data1 == 64;
            });
            // Values from 64 upwards mean a pedal that is down.
            if (!problem && pedal != out.sent.rend() && pedal->data2 >= 64) {
                problem = "the pedal left down after closing";
            }
        }
        if (problem) {
            std::string trace;
            for (const std::string& line : log) {
                trace += "\n  " + line;
            }
            FAIL() << "sequence " << seed << ": " << *problem << " after:" << trace;
        }
        // Every note on was ended: the window may close on silence.
        std::array<int, 128> balance{};
        // A note on adds one to its number and a note off takes one away, so 60 struck twice and
        // ended once leaves 1. An end too many leaves -1 and fails as well.
        for (const Sent& s : out.sent) {
            balance[s.data1] += s.kind == doubles::Kind::on    ? 1
                                : s.kind == doubles::Kind::off ? -1
                                                               : 0;
        }
        ASSERT_EQ(balance, (std::array<int, 128>{})) << "sequence " << seed;
        // The closing has to come last: no message may follow it.
        ASSERT_EQ(out.sent.back(), doubles::closed()) << "sequence " << seed;

        // The new window starts with nothing held. The two input sets were already emptied at
        // closing, so only the rest of the account is reset here.
        mouse_held = false;
        letters_held.clear();
        pedal_down = false;
        open_window();
    }
}

// Each value is multiplied by the 500 sequences of a run to give its first seed, so the values
// have to stay distinct whole numbers.
INSTANTIATE_TEST_SUITE_P(Seeds, StuckNotesRun, testing::Values(0, 1, 2));

}  // namespace
