#pragma once

#include <QComboBox>
#include <QWidget>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "midi/device_catalogue.h"
#include "midi/dialogs.h"
#include "midi/input.h"
#include "midi/input_through.h"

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
    InputChooser(midi::DeviceCatalogue& devices, midi::InputThrough& through,
                 midi::Dialogs& dialogs, QWidget* parent = nullptr);
    ~InputChooser() override;

    // Opens input `index` of the catalogue's inputs, or none.
    void choose(std::optional<std::size_t> index);
    [[nodiscard]] std::optional<std::size_t> in_use() const { return in_use_; }
    // Closes the input in use and ends what it left sounding.
    void close_input();

    // Before the devices are searched again: the input is closed and its name given back.
    [[nodiscard]] std::optional<std::string> release_for_search();
    // After the search: the list anew, and the input that was in use opened again by its name;
    // if it is gone, the user is told and the choice is 「なし」.
    void after_search(const std::optional<std::string>& input);

    QComboBox* input_combo;

signals:
    // Emitted on the input's thread when input `generation` fails; the reason waits in
    // failure_ (text handed across threads in a queued signal is copied inside Qt, where the
    // thread sanitizer cannot follow it).
    void input_failed(unsigned generation);
    void search_requested();
    // A choice has been dealt with.
    void chosen();

private:
    void populate();
    void show_in_use();
    void on_input_failed(unsigned generation);
    [[nodiscard]] int search_row() const { return input_combo->count() - 1; }

    midi::DeviceCatalogue& devices_;
    midi::InputThrough& through_;
    midi::Dialogs& dialogs_;
    std::unique_ptr<midi::Input> input_;
    std::optional<std::size_t> in_use_;
    unsigned generation_ = 0;
    std::mutex failure_mutex_;
    std::string failure_;
};

}  // namespace ui
