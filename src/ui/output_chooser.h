#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "midi/dialogs.h"
#include "midi/fluidsynth_output.h"
#include "midi/device_catalogue.h"
#include "midi/shared_output.h"
#include "midi/worker.h"

namespace ui {

inline const QString OUTPUT_LABEL = QStringLiteral("MIDI出力:");
// The last entry of both lists: PortMidi lists the devices plugged in since it started only
// when asked to look again.
inline const QString SEARCH_AGAIN = QStringLiteral("MIDIデバイスを再検索");
inline const QString CHOOSE_OUTPUT = QStringLiteral("出力を選ぶ");
inline const QString CLOSE_BOX = QStringLiteral("閉じる");

// "MIDI出力:" and a drop-down of every output, showing the one in use. Choosing another ends
// the notes sounding, opens the new output with the instrument's program and closes the old
// one; if the new one cannot be opened, the user is told why and the old one stays.
class OutputChooser : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> end_sounds;  // ends held keys and playback on the output in use
        std::function<int()> program;      // the instrument's program, for a new output
    };

    OutputChooser(midi::SharedOutput& player, midi::DeviceCatalogue& outputs,
                  midi::Dialogs& dialogs, Hooks hooks, QWidget* parent = nullptr);
    ~OutputChooser() override;

    // The output `player` was given at start-up.
    void set_in_use(std::size_t index);
    // Starts on the built-in synthesizer, loading it in the background; should it not play,
    // `fallback` is opened instead. `why` says why the synthesizer is wanted, on stderr.
    void start_on_synth(std::size_t fallback, std::string why);
    // What choosing entry `index` in the drop-down does. The synthesizer loads in the background
    // and takes over once it is ready; the drop-down waits for it meanwhile.
    void choose(std::size_t index);

    // Tells the user that the output in use, entry `index`, makes no sound by itself because the
    // built-in synthesizer cannot play (`problem`), and offers the list of outputs.
    void tell_silent(std::size_t index, const QString& problem);
    // Shows `text` in an error box with a button that opens the list of outputs.
    void offer_outputs(const QString& text);

    // Waits for a synthesizer still loading and closes it unused: the window is closing.
    void abandon_loading();

    // Before the devices are searched again: the device in use is closed (its notes have been
    // ended) and its name given back; the built-in synthesizer stays in use.
    [[nodiscard]] std::optional<std::string> release_for_search();
    // After the search: the list anew, and the device that was in use opened again by its name
    // with the instrument's program first; if it is gone, the user is told and the built-in
    // synthesizer takes its place.
    void after_search(const std::optional<std::string>& device);

    [[nodiscard]] std::optional<std::size_t> in_use() const { return in_use_; }
    [[nodiscard]] bool loading() const { return loading_; }

    QComboBox* output_combo;

signals:
    // Emitted on the loading thread once the synthesizer has loaded or failed.
    void synth_loaded();
    // Emitted on any thread when output `generation` stops sounding; the reason waits in
    // stopped_reason_ (text handed across threads in a queued signal is copied inside Qt, where
    // the thread sanitizer cannot follow it).
    void output_stopped(unsigned generation);
    // A choice has been dealt with.
    void chosen();
    // The user chose to search for devices again.
    void search_requested();

private:
    // The outputs, and below them the entry that searches again.
    void populate();
    [[nodiscard]] int search_row() const { return output_combo->count() - 1; }
    // Shows the synthesizer as the one coming and holds the drop-down until it is there.
    void wait_for_synth();
    // Loads it on a thread of its own; on_synth_loaded() takes it from there.
    void load_synth();
    void on_synth_loaded();
    // True when the output is in use; otherwise the user has been told why not.
    bool open_now(std::size_t index);
    void put_in_use(std::unique_ptr<midi::Output> next, std::size_t index);
    void on_output_stopped(unsigned generation);
    void show_in_use();
    // What the user is told keeps playing when a switch fails.
    [[nodiscard]] QString still_in_use() const;

    midi::SharedOutput& player_;
    midi::DeviceCatalogue& outputs_;
    midi::Dialogs& dialogs_;
    Hooks hooks_;
    std::optional<std::size_t> in_use_;
    unsigned generation_ = 0;  // of the output in use, so that a late report of an old one is
                               // not taken for it
    bool stopped_ = false;     // the output in use has stopped sounding: choosing it reopens it
    std::mutex stopped_mutex_;
    std::string stopped_reason_;

    // The synthesizer being loaded. The loader writes the result; it is read after waiting for it.
    bool loading_ = false;
    bool load_posted_ = false;
    midi::Worker loader_;
    std::unique_ptr<midi::Output> loaded_;
    std::optional<midi::SynthError> load_error_;
    int program_at_load_ = 0;
    std::optional<std::size_t> fallback_;  // at start-up, when the synthesizer cannot play
    std::string why_;
};

}  // namespace ui
