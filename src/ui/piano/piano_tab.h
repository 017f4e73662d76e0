#pragma once

#include <QComboBox>
#include <QLabel>
#include <QWidget>
#include <vector>

#include "midi/output.h"
#include "ui/piano/piano_keyboard.h"

namespace ui {

inline constexpr int KEYBOARD_VELOCITY = 127;

// The first page: the instrument chooser above a one-octave keyboard that sounds through `player`,
// and at the right of the chooser, the name of what sounds: the keys held on screen and the notes
// of the MIDI input together (a chord, an interval, a note). The input's notes within the octave
// light its keys. Room at the left of the chooser takes a widget of the window's: the input
// chooser.
class PianoTab : public QWidget {
    Q_OBJECT

public:
    explicit PianoTab(midi::Output& player, QWidget* parent = nullptr);

    // The chosen instrument's display name; playback and export read it too.
    [[nodiscard]] QString instrument_var() const { return inst_combo->currentText(); }
    // Sends the chosen instrument's program at once.
    void change_instrument();
    // Ends every note still held on the keyboard.
    void release_all() { canvas->release_all(); }
    // Puts `widget` at the left of the instrument chooser.
    void place_at_left(QWidget* widget);
    // The notes the MIDI input has sounding, lowest first.
    void show_input_notes(std::vector<int> notes);
    // Everything sounding: the keys held and the input's notes, lowest first.
    [[nodiscard]] std::vector<int> sounding() const;

    QComboBox* inst_combo;
    PianoKeyboard* canvas;
    QLabel* chord_name_var;

private:
    void create_widgets();
    void bind_events();
    void update_name();

    midi::Output& player_;
    QWidget* left_area_;
    std::vector<int> input_notes_;
};

}  // namespace ui
