#pragma once

#include <QComboBox>
#include <QWidget>

#include "midi/output.h"
#include "ui/piano_keyboard.h"

namespace ui {

inline constexpr int KEYBOARD_VELOCITY = 127;

// The first page: the instrument chooser above a one-octave keyboard that sounds through `player`.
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

    QComboBox* inst_combo;
    PianoKeyboard* canvas;

private:
    void create_widgets();
    void bind_events();

    midi::Output& player_;
};

}  // namespace ui
