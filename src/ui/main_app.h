#pragma once

#include <QTabWidget>
#include <QWidget>
#include <random>

#include "midi/clock.h"
#include "midi/dialogs.h"
#include "midi/output.h"
#include "ui/chord_progression_tab.h"
#include "ui/piano_tab.h"

namespace ui {

inline const QString WINDOW_TITLE = QStringLiteral("音楽アプリ 統合版");

// The main window: a notebook with the piano on page 1 and the progression generator on page 2.
// Closing it ends every held note and closes the MIDI output.
class MainApp : public QWidget {
    Q_OBJECT

public:
    MainApp(midi::Output& player, midi::Dialogs& dialogs, std::mt19937& random,
            midi::Clock& clock = midi::steady_clock(), QWidget* parent = nullptr);

    QTabWidget* notebook;
    PianoTab* piano_tab;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void on_close();

    midi::Output& player_;
};

}  // namespace ui
