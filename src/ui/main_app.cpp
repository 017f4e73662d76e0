#include "ui/main_app.h"

#include <QCloseEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <iostream>

#include "midi/instruments.h"
#include "ui/devices/startup.h"
#include "ui/scroll_page.h"

namespace ui {

MainApp::MainApp(midi::SharedOutput& player, midi::DeviceCatalogue& devices, Dialogs& dialogs,
                 std::mt19937& random, midi::Clock& clock, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      stopped_outputs_(new Mailbox(this)),
      failed_inputs_(new Mailbox(this)),
      failed_writes_(new Mailbox(this)),
      through_(player, [this](const std::vector<int>&) { emit input_notes_changed(); }),
      devices_(player, devices, through_,
               {.end_program_notes = [this] { end_program_notes(); },
                .program =
                    [this] {
                        return midi::instrument_program(piano_tab->instrument_var().toStdString());
                    },
                .output_stopped =
                    [this](unsigned generation, const std::string& reason) {
                        stopped_outputs_->post(generation, reason);
                    },
                .input_failed =
                    [this](unsigned generation, const std::string& reason) {
                        failed_inputs_->post(generation, reason);
                    },
                .synth_loaded = [this] { emit synth_loaded(); },
                .input_clock = &clock}) {
    setWindowTitle(WINDOW_TITLE);
    resize(600, 500);

    notebook = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(notebook);

    piano_tab = new PianoTab(player, notebook);
    notebook->addTab(piano_tab, QStringLiteral("リアルピアノ"));
    // The chord tab scrolls up and down where a long progression and its tools need more height
    // than the window has, rather than growing the window or squeezing its rows.
    chord_tab = new ChordProgressionTab(player, *piano_tab, dialogs, random, clock, notebook);
    notebook->addTab(new ScrollPage(chord_tab, notebook),
                     QStringLiteral("コード進行ジェネレーター"));

    practice_tab = new PracticeTab(player, *chord_tab, *piano_tab, dialogs, clock, notebook);
    notebook->addTab(new ScrollPage(practice_tab, notebook), PRACTICE_TAB_TEXT);
    // The practice hears the input's keys on the input's own thread, as they change.
    through_.listen([this](const std::bitset<128>& keys, midi::Clock::time_point at) {
        practice_tab->input_keys(keys, at);
    });

    output_chooser = new OutputChooser(devices_, dialogs, notebook);
    notebook->setCornerWidget(output_chooser, Qt::TopRightCorner);
    input_chooser = new InputChooser(devices_, dialogs, piano_tab);
    piano_tab->place_at_left(input_chooser);

    // Reports from other threads, handled here on the event loop.
    connect(
        this, &MainApp::input_notes_changed, piano_tab,
        [this] { piano_tab->show_input_notes(through_.sounding()); }, Qt::QueuedConnection);
    connect(this, &MainApp::synth_loaded, output_chooser, &OutputChooser::on_synth_loaded,
            Qt::QueuedConnection);
    connect(
        stopped_outputs_, &Mailbox::posted, output_chooser,
        [this] {
            if (const std::optional<Mailbox::Report> report = stopped_outputs_->take()) {
                output_chooser->on_output_stopped(report->generation, report->reason);
            }
        },
        Qt::QueuedConnection);
    connect(
        failed_inputs_, &Mailbox::posted, input_chooser,
        [this] {
            if (const std::optional<Mailbox::Report> report = failed_inputs_->take()) {
                input_chooser->on_input_failed(report->generation, report->reason);
            }
        },
        Qt::QueuedConnection);
    connect(
        failed_writes_, &Mailbox::posted, this,
        [this] {
            if (const std::optional<Mailbox::Report> report = failed_writes_->take()) {
                dialogs_.error(
                    MIDI_ERROR_TITLE,
                    QStringLiteral("MIDI出力に送れませんでした。\n理由: %1").arg(report->reason));
            }
        },
        Qt::QueuedConnection);

    connect(output_chooser, &OutputChooser::search_requested, this, &MainApp::search_devices);
    connect(input_chooser, &InputChooser::search_requested, this, &MainApp::search_devices);
    connect(output_chooser, &OutputChooser::loading_changed, input_chooser,
            [this](bool loading) { input_chooser->enable_search(!loading); });
    // Back to the keys after choosing, so the letter row plays straight away.
    const auto back_to_the_keys = [this] {
        if (notebook->currentWidget() == piano_tab && !closing()) {
            piano_tab->canvas->setFocus(Qt::OtherFocusReason);
        }
    };
    connect(output_chooser, &OutputChooser::chosen, this, back_to_the_keys);
    connect(input_chooser, &InputChooser::chosen, this, back_to_the_keys);
    // Practice ends cleanly when its page is left or the keys it listens to change hands.
    connect(notebook, &QTabWidget::currentChanged, practice_tab, &PracticeTab::stop);
    connect(output_chooser, &OutputChooser::chosen, practice_tab, &PracticeTab::stop);
    connect(input_chooser, &InputChooser::chosen, practice_tab, &PracticeTab::stop);
    connect(chord_tab, &ChordProgressionTab::playback_starting, practice_tab, &PracticeTab::stop);

    connect_progression_file();

    notebook->setCurrentIndex(0);
    piano_tab->canvas->setFocus(Qt::OtherFocusReason);
}

void MainApp::connect_progression_file() {
    progression_file = new ProgressionFile(
        dialogs_,
        {.document = [this] { return chord_tab->document(); },
         .hand_written = [this] { return chord_tab->editor->hand_written(); },
         .tempo_readable = [this] { return chord_tab->tempo_readable(); },
         .show =
             [this](const formats::Document& document) {
                 piano_tab->inst_combo->setCurrentText(QString::fromStdString(document.instrument));
                 chord_tab->show_document(document);
             },
         .show_read = [this](theory::SheetChords chords,
                             std::optional<int> bpm) { chord_tab->show_read_chords(chords, bpm); }},
        this);
    // Its keys act anywhere in the window while the chord tab is shown (not while practising,
    // where a progression opened would change under the run); its 「ファイル」 button and the
    // line's menu offer the same.
    const QList<QAction*> file_actions{progression_file->open_action, progression_file->save_action,
                                       progression_file->save_as_action};
    addActions(file_actions);
    chord_tab->editor->file_actions = file_actions;
    chord_tab->file_button->menu()->addActions(file_actions);
    const auto on_the_chord_tab = [this, file_actions] {
        const QWidget* page = notebook->currentWidget();
        const bool shown = page != nullptr && page->isAncestorOf(chord_tab);
        for (QAction* action : file_actions) {
            action->setEnabled(shown);
        }
    };
    connect(notebook, &QTabWidget::currentChanged, this, on_the_chord_tab);
    on_the_chord_tab();
    connect(progression_file, &ProgressionFile::title_changed, this,
            [this] { setWindowTitle(progression_file->title(WINDOW_TITLE)); });
    connect(chord_tab->editor, &ProgressionEditor::generated, progression_file,
            &ProgressionFile::on_generated);
    // Whatever the document holds, as it changes.
    const auto changed = [this] { progression_file->on_changed(); };
    connect(chord_tab->editor, &ProgressionEditor::changed, progression_file, changed);
    connect(chord_tab->bpm_var, &QLineEdit::textChanged, progression_file, changed);
    for (QComboBox* combo : {chord_tab->key_var, chord_tab->meter_var, chord_tab->voicing_var,
                             chord_tab->pattern_var, piano_tab->inst_combo}) {
        connect(combo, &QComboBox::currentIndexChanged, progression_file, changed);
    }
}

void MainApp::close_without_asking() {
    asking_ = false;
    close();
}

MainApp::~MainApp() {
    // Explicitly, while the tabs and lists are still there: the input first, then the notes,
    // then the output.
    on_close();
    through_.listen({});
}

void MainApp::report_output_failure(const std::string& reason) {
    failed_writes_->post(0, reason);  // a write names no output
}

void MainApp::closeEvent(QCloseEvent* event) {
    // A quit signal while the question is up closes without waiting for its answer.
    if (asking_ && !closing() && !progression_file->may_discard() && asking_) {
        event->ignore();
        return;
    }
    on_close();
    event->accept();
}

void MainApp::end_program_notes() {
    chord_tab->stop_playback();
    practice_tab->stop();
    piano_tab->release_all();
}

void MainApp::on_close() {
    devices_.close();
}

void MainApp::search_devices() {
    if (output_chooser->loading() || closing()) {
        return;  // one change of output at a time
    }
    const midi::DeviceSwitch::SearchOutcome outcome = devices_.search_again();
    output_chooser->populate();
    input_chooser->populate();
    // Each box waits for the user, who may close the window meanwhile (a quit signal does):
    // nothing is opened nor shown after that.
    if (outcome.search_failed) {
        std::cerr << "ongaku: PortMidi could not search again: " << *outcome.search_failed << '\n';
        dialogs_.error(MIDI_ERROR_TITLE,
                       QStringLiteral("MIDIデバイスを探せませんでした。\n理由: %1")
                           .arg(QString::fromStdString(*outcome.search_failed)));
    }
    // One box for a device gone or one that would not open again.
    const auto tell_gone = [this](const QString& kind, const midi::DeviceSwitch::Gone& gone,
                                  const QString& instead) {
        const QString name = QString::fromStdString(gone.name);
        std::cerr << "ongaku: " << kind.toStdString() << " " << gone.name << " is gone"
                  << (gone.reason ? ": " + *gone.reason : std::string()) << '\n';
        dialogs_.error(
            MIDI_ERROR_TITLE,
            gone.reason
                ? QStringLiteral("%1「%2」を開けませんでした。\n理由: %3\n\n%4")
                      .arg(kind, name, QString::fromStdString(*gone.reason), instead)
                : QStringLiteral("%1「%2」が見つかりません。\n\n%3").arg(kind, name, instead));
    };
    if (outcome.output_gone && !closing()) {
        tell_gone(QStringLiteral("MIDI出力"), *outcome.output_gone,
                  QStringLiteral("代わりに%1を使います。").arg(BUILT_IN_SYNTH));
        if (!closing()) {
            output_chooser->load_synth();
        }
    }
    if (outcome.input_gone && !closing()) {
        tell_gone(QStringLiteral("MIDI入力"), *outcome.input_gone,
                  QStringLiteral("入力は「%1」にしました。").arg(NO_INPUT));
    }
}

}  // namespace ui
