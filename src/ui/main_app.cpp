#include "ui/main_app.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <iostream>

#include "midi/instruments.h"
#include "ui/startup.h"

namespace ui {

MainApp::MainApp(midi::SharedOutput& player, midi::DeviceCatalogue& devices,
                 midi::Dialogs& dialogs, std::mt19937& random, midi::Clock& clock, QWidget* parent)
    : QWidget(parent),
      player_(player),
      devices_(devices),
      dialogs_(dialogs),
      through_(player, [this](const std::vector<int>&) { emit input_notes_changed(); }) {
    setWindowTitle(WINDOW_TITLE);
    resize(600, 500);

    notebook = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(notebook);

    piano_tab = new PianoTab(player, notebook);
    notebook->addTab(piano_tab, QStringLiteral("リアルピアノ"));
    chord_tab = new ChordProgressionTab(player, *piano_tab, dialogs, random, clock, notebook);
    notebook->addTab(chord_tab, QStringLiteral("コード進行ジェネレーター"));

    output_chooser = new OutputChooser(
        player, devices, dialogs,
        {.end_sounds = [this] { end_sounds(); },
         .program =
             [this] {
                 return midi::instrument_program(piano_tab->instrument_var().toStdString());
             }},
        notebook);
    notebook->setCornerWidget(output_chooser, Qt::TopRightCorner);
    input_chooser = new InputChooser(devices, through_, dialogs, piano_tab);
    piano_tab->place_at_left(input_chooser);
    connect(
        this, &MainApp::input_notes_changed, piano_tab,
        [this] { piano_tab->show_input_notes(through_.sounding()); }, Qt::QueuedConnection);
    connect(output_chooser, &OutputChooser::search_requested, this, &MainApp::search_devices);
    connect(input_chooser, &InputChooser::search_requested, this, &MainApp::search_devices);
    // Back to the keys after choosing, so the letter row plays straight away.
    const auto back_to_the_keys = [this] {
        if (notebook->currentWidget() == piano_tab) {
            piano_tab->canvas->setFocus(Qt::OtherFocusReason);
        }
    };
    connect(output_chooser, &OutputChooser::chosen, this, back_to_the_keys);
    connect(input_chooser, &InputChooser::chosen, this, back_to_the_keys);
    connect(
        this, &MainApp::output_failed, this,
        [this] {
            QString reason;
            {
                const std::lock_guard lock(failure_mutex_);
                reason = QString::fromStdString(output_failure_);
            }
            dialogs_.error(MIDI_ERROR_TITLE,
                           QStringLiteral("MIDI出力に送れませんでした。\n理由: %1").arg(reason));
        },
        Qt::QueuedConnection);

    notebook->setCurrentIndex(0);
    piano_tab->canvas->setFocus(Qt::OtherFocusReason);
}

void MainApp::report_output_failure(const std::string& reason) {
    {
        const std::lock_guard lock(failure_mutex_);
        output_failure_ = reason;
    }
    emit output_failed();
}

void MainApp::closeEvent(QCloseEvent* event) {
    on_close();
    event->accept();
}

void MainApp::end_sounds() {
    chord_tab->stop_playback();
    piano_tab->release_all();
    through_.end_all();
}

void MainApp::on_close() {
    // Nothing more comes in, and a note still sounding would sound on after the program has gone.
    input_chooser->close_input();
    end_sounds();
    output_chooser->abandon_loading();  // nothing may take over from the output closed here
    player_.close();
}

void MainApp::search_devices() {
    if (output_chooser->loading()) {
        return;  // one change of output at a time
    }
    end_sounds();
    const std::optional<std::string> input = input_chooser->release_for_search();
    const std::optional<std::string> output = output_chooser->release_for_search();
    try {
        devices_.search_again();
    } catch (const midi::OpenError& error) {
        std::cerr << "ongaku: " << error.what() << '\n';
        dialogs_.error(MIDI_ERROR_TITLE,
                       QStringLiteral("MIDIデバイスを探せませんでした。\n理由: %1")
                           .arg(QString::fromStdString(error.reason())));
    }
    output_chooser->after_search(output);
    input_chooser->after_search(input);
}

}  // namespace ui
