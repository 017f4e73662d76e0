#pragma once

#include <QTabWidget>
#include <QWidget>
#include <random>
#include <string>

#include "midi/clock.h"
#include "midi/device_catalogue.h"
#include "midi/device_switch.h"
#include "midi/input_through.h"
#include "midi/shared_output.h"
#include "ui/chords/chord_progression_tab.h"
#include "ui/devices/input_chooser.h"
#include "ui/devices/output_chooser.h"
#include "ui/dialogs.h"
#include "ui/files/progression_file.h"
#include "ui/mailbox.h"
#include "ui/piano/piano_tab.h"
#include "ui/practice/practice_tab.h"

namespace ui {

inline const QString WINDOW_TITLE = QStringLiteral("音楽アプリ 統合版");

// The main window: a notebook with the piano on page 1, the progression generator on page 2 and
// the practice of its progression on page 3, the output chooser at the right of the tab bar, and
// the input chooser on the piano's page.
// Closing it asks first whether to save changes to the progression not saved (a quit signal does
// not ask); once it closes (or is destroyed) it closes the input, stops playback, ends every held
// note and then closes the MIDI output, in that order; nothing opens afterwards.
class MainApp : public QWidget {
    Q_OBJECT

public:
    MainApp(midi::SharedOutput& player, midi::DeviceCatalogue& devices, Dialogs& dialogs,
            std::mt19937& random, midi::Clock& clock = midi::steady_clock(),
            QWidget* parent = nullptr);
    ~MainApp() override;

    QTabWidget* notebook;
    PianoTab* piano_tab;
    ChordProgressionTab* chord_tab;
    PracticeTab* practice_tab;
    OutputChooser* output_chooser;
    InputChooser* input_chooser;
    // The chord tab's progression as the user's document: its file, the title, what is unsaved.
    ProgressionFile* progression_file;

    // Any thread: the output in use failed to send. The user is told in a box, from the event
    // loop.
    void report_output_failure(const std::string& reason);

    // Closes every PortMidi stream, has PortMidi list its devices anew, and opens again the
    // output and input that were in use. Every note sounding is ended first.
    void search_devices();

    // Closes the window as a quit signal asks: at once, unsaved changes or not.
    void close_without_asking();

    // The window has begun closing: nothing opens any more.
    [[nodiscard]] bool closing() const { return devices_.closed(); }

signals:
    // What the MIDI input has sounding has changed; emitted on the input's thread. (The window
    // asks what it is: a container handed across threads in a queued signal is copied inside Qt,
    // where the sanitizer cannot follow it.)
    void input_notes_changed();
    // The built-in synthesizer has loaded or failed; emitted on the loading thread.
    void synth_loaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void on_close();
    void connect_progression_file();
    // Ends what the program itself sounds: playback first, then the keys held.
    void end_program_notes();

    Dialogs& dialogs_;
    bool asking_ = true;  // whether closing asks about unsaved changes
    Mailbox* stopped_outputs_;
    Mailbox* failed_inputs_;
    Mailbox* failed_writes_;
    midi::InputThrough through_;
    midi::DeviceSwitch devices_;  // after the through it plays the input with, and gone first
};

}  // namespace ui
