#pragma once

#include <QComboBox>
#include <QWidget>
#include <optional>

#include "midi/device_switch.h"
#include "ui/dialogs.h"

namespace ui {

inline const QString INPUT_LABEL = QStringLiteral("MIDI入力:");
inline const QString NO_INPUT = QStringLiteral("なし");

// "MIDI入力:" and a drop-down of 「なし」 and PortMidi's inputs, in PortMidi's order, then the
// entry that searches again. 「なし」 at start: nothing is opened until the user chooses. The
// input chosen plays through the output in use; choosing another, or none, ends the notes it
// left sounding. A device that fails (unplugged) is reported once and the choice goes back to
// 「なし」.
class InputChooser : public QWidget {
    Q_OBJECT

public:
    InputChooser(midi::DeviceSwitch& devices, Dialogs& dialogs, QWidget* parent = nullptr);

    // Opens input `index` of the catalogue's inputs, or none.
    void choose(std::optional<std::size_t> index);
    [[nodiscard]] std::optional<std::size_t> in_use() const { return devices_.input_in_use(); }
    // The list as the devices are now, showing the input in use.
    void populate();
    // The input in use failed, if report `generation` is still news.
    void on_input_failed(unsigned generation, const QString& reason);
    // Searching again waits while the built-in synthesizer loads.
    void enable_search(bool enabled);

    QComboBox* input_combo;

signals:
    void search_requested();
    // A choice has been dealt with.
    void chosen();

private:
    void show_in_use();

    midi::DeviceSwitch& devices_;
    Dialogs& dialogs_;
    bool search_enabled_ = true;
};

}  // namespace ui
