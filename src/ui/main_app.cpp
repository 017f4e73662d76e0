#include "ui/main_app.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace ui {

MainApp::MainApp(midi::Output& player, midi::Dialogs& dialogs, std::mt19937& random,
                 midi::Clock& clock, QWidget* parent)
    : QWidget(parent), player_(player) {
    setWindowTitle(WINDOW_TITLE);
    resize(600, 500);

    notebook = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(notebook);

    piano_tab = new PianoTab(player, notebook);
    notebook->addTab(piano_tab, QStringLiteral("リアルピアノ"));
    notebook->addTab(new ChordProgressionTab(player, *piano_tab, dialogs, random, clock, notebook),
                     QStringLiteral("コード進行ジェネレーター"));
    notebook->setCurrentIndex(0);
    piano_tab->canvas->setFocus(Qt::OtherFocusReason);
}

void MainApp::closeEvent(QCloseEvent* event) {
    on_close();
    event->accept();
}

void MainApp::on_close() {
    // A note still held would sound on after the program has gone.
    piano_tab->release_all();
    player_.close();
}

}  // namespace ui
