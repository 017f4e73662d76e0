#pragma once

#include <QTabWidget>
#include <QWidget>
#include <random>

#include "midi/clock.h"
#include "midi/dialogs.h"
#include "midi/output_catalogue.h"
#include "midi/shared_output.h"
#include "ui/chord_progression_tab.h"
#include "ui/output_chooser.h"
#include "ui/piano_tab.h"

namespace ui {

inline const QString WINDOW_TITLE = QStringLiteral("音楽アプリ 統合版");

// The main window: a notebook with the piano on page 1 and the progression generator on page 2,
// and the output chooser at the right of the tab bar. Closing it stops playback, ends every held
// note and then closes the MIDI output.
class MainApp : public QWidget {
    Q_OBJECT

public:
    MainApp(midi::SharedOutput& player, const midi::OutputCatalogue& outputs,
            midi::Dialogs& dialogs, std::mt19937& random, midi::Clock& clock = midi::steady_clock(),
            QWidget* parent = nullptr);

    QTabWidget* notebook;
    PianoTab* piano_tab;
    ChordProgressionTab* chord_tab;
    OutputChooser* output_chooser;

signals:
    // The output in use failed to send; may be emitted from any thread.
    void output_failed(const QString& reason);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void on_close();
    // Ends every note sounding: playback first, then the keys held.
    void end_sounds();

    midi::SharedOutput& player_;
    midi::Dialogs& dialogs_;
};

}  // namespace ui
