#pragma once

#include <QComboBox>
#include <QWidget>
#include <optional>
#include <string>

#include "midi/device_switch.h"
#include "ui/dialogs.h"

namespace ui {

inline const QString OUTPUT_LABEL = QStringLiteral("MIDI出力:");
inline const QString CHOOSE_OUTPUT = QStringLiteral("出力を選ぶ");
inline const QString CLOSE_BOX = QStringLiteral("閉じる");

// "MIDI出力:" and a drop-down of every output, showing the one in use, for the device switch
// to change: choosing another ends the notes sounding, opens the new output with the
// instrument's program and closes the old one; if the new one cannot be opened, the user is told
// why and the old one stays. The built-in synthesizer loads in the background; the drop-down
// waits for it meanwhile.
class OutputChooser : public QWidget {
    Q_OBJECT

public:
    OutputChooser(midi::DeviceSwitch& devices, Dialogs& dialogs, QWidget* parent = nullptr);

    // The list as the devices are now, showing the output in use.
    void populate();
    // Shows entry `index` as the output the program started with.
    void set_in_use(std::size_t index);
    // Starts on the built-in synthesizer, loading it in the background; should it not play,
    // `fallback` is opened instead. `why` says why the synthesizer is wanted, on stderr.
    void start_on_synth(std::size_t fallback, std::string why);
    // What choosing entry `index` in the drop-down does.
    void choose(std::size_t index);
    // Loads the built-in synthesizer to take the place of the output in use.
    void load_synth();
    // The synthesizer has loaded or failed (told by the device switch's loading thread).
    void on_synth_loaded();
    // The output in use stopped sounding, if report `generation` is still news.
    void on_output_stopped(unsigned generation, const QString& reason);

    // Tells the user that the output in use, entry `index`, makes no sound by itself because the
    // built-in synthesizer cannot play (`problem`), and offers the list of outputs.
    void tell_silent(std::size_t index, const QString& problem);
    // Shows `text` in an error box with a button that opens the list of outputs.
    void offer_outputs(const QString& text);

    [[nodiscard]] std::optional<std::size_t> in_use() const { return devices_.output_in_use(); }
    [[nodiscard]] bool loading() const { return starting_ || devices_.loading(); }

    QComboBox* output_combo;

signals:
    // A choice has been dealt with.
    void chosen();
    // The user chose to search for devices again.
    void search_requested();
    // The synthesizer began or ended loading.
    void loading_changed(bool loading);

private:
    // True when the output is in use; otherwise the user has been told why not.
    bool open_now(std::size_t index);
    void show_in_use();
    // What the user is told keeps playing when a switch fails.
    [[nodiscard]] QString still_in_use() const;

    midi::DeviceSwitch& devices_;
    Dialogs& dialogs_;
    bool starting_ = false;                // on the synthesizer, which loads once the window is up
    std::optional<std::size_t> fallback_;  // at start-up, when the synthesizer cannot play
    std::string why_;
};

}  // namespace ui
