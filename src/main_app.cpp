/*
 * Builds the main window and shuts it down. The piano tab, the chord progression tab and the
 * output chooser in the notebook's corner share one player, held by reference, so it must outlive
 * the window. The chooser gets end_sounds as a callback and closing runs it too, so both tabs fall
 * silent by the same path.
 */
#include "ui/main_app.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "midi/instruments.h"
#include "ui/startup.h"

namespace ui {

MainApp::MainApp(midi::SharedOutput& player, const midi::OutputCatalogue& outputs,
                 midi::Dialogs& dialogs, std::mt19937& random, midi::Clock& clock, QWidget* parent)
    : QWidget(parent), player_(player), dialogs_(dialogs) {
    setWindowTitle(WINDOW_TITLE);
    resize(600, 500);

    notebook = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(notebook);

    piano_tab = new PianoTab(player, notebook);
    notebook->addTab(piano_tab, QStringLiteral("リアルピアノ"));
    // Takes the piano tab by reference, so that tab has to be built first.
    chord_tab = new ChordProgressionTab(player, *piano_tab, dialogs, random, clock, notebook);
    notebook->addTab(chord_tab, QStringLiteral("コード進行ジェネレーター"));

    // The program is looked up at each call, so it follows the instrument then selected on the
    // piano tab.
    output_chooser = new OutputChooser(
        player, outputs, dialogs,
        {.end_sounds = [this] { end_sounds(); },
         .program =
             [this] {
                 return midi::instrument_program(piano_tab->instrument_var().toStdString());
             }},
        notebook);
    notebook->setCornerWidget(output_chooser, Qt::TopRightCorner);
    // Back to the keys after choosing, so the letter row plays straight away.
    connect(output_chooser, &OutputChooser::chosen, this, [this] {
        if (notebook->currentWidget() == piano_tab) {
            piano_tab->canvas->setFocus(Qt::OtherFocusReason);
        }
    });
    // Queued, so the box opens from the event loop, not inside the code that emitted the signal.
    connect(
        this, &MainApp::output_failed, this,
        [this](const QString& reason) {
            dialogs_.error(MIDI_ERROR_TITLE,
                           QStringLiteral("MIDI出力に送れませんでした。\n理由: %1").arg(reason));
        },
        Qt::QueuedConnection);

    notebook->setCurrentIndex(0);
    piano_tab->canvas->setFocus(Qt::OtherFocusReason);
}

void MainApp::closeEvent(QCloseEvent* event) {
    on_close();
    event->accept();
}

void MainApp::end_sounds() {
    chord_tab->stop_playback();
    piano_tab->release_all();
}

// The player closes last, since the tabs end their notes through it.
void MainApp::on_close() {
    // A note still sounding would sound on after the program has gone.
    end_sounds();
    output_chooser->abandon_loading();  // nothing may take over from the output closed here
    player_.close();
}

}  // namespace ui
