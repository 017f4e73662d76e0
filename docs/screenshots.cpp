// Renders each tab of the main window off screen into the PNG files the README shows:
//   QT_QPA_PLATFORM=offscreen build/ci/docs/screenshots docs
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <random>

#include "midi/device_catalogue.h"
#include "midi/shared_output.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out_dir(argc > 1 ? argv[1] : ".");

    // Shown as on the built-in synthesizer, as where device 0 makes no sound; none is in use, so
    // nothing sounds.
    midi::SharedOutput player;
    midi::DeviceCatalogue outputs({}, {}, ui::BUILT_IN_SYNTH.toStdString(), {});
    ui::QtDialogs dialogs;
    std::mt19937 random(3);
    ui::MainApp window(player, outputs, dialogs, random);
    window.output_chooser->set_in_use(outputs.synth_index());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }

    // A chord held on the letter row, C E G A#, named C7 above the keys; the pressed colours of
    // both kinds of key.
    for (int key : {Qt::Key_A, Qt::Key_D, Qt::Key_G, Qt::Key_U}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window.piano_tab->canvas, &press);
    }
    const bool piano_saved = window.grab().save(out_dir.filePath("piano-tab.png"));

    window.notebook->setCurrentIndex(1);
    ui::ChordProgressionTab* chords = window.chord_tab;
    chords->style_var->setCurrentIndex(1);
    chords->generate_progression();
    chords->loop_var->setChecked(true);
    // The first chord sounding, fifteen seconds a beat.
    chords->bpm_var->setText(QStringLiteral("4"));
    chords->play_progression();
    if (!QTest::qWaitFor([&] { return chords->result_var->sounding().has_value(); })) {
        return 1;
    }
    chords->bpm_var->setText(QStringLiteral("90"));  // playback keeps the tempo it started with
    QApplication::processEvents();
    const bool chords_saved = window.grab().save(out_dir.filePath("chord-tab.png"));
    window.close();
    return piano_saved && chords_saved ? 0 : 1;
}
