// Renders each tab of the main window off screen into the PNG files the README shows:
//   QT_QPA_PLATFORM=offscreen build/ci/docs/screenshots docs
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <initializer_list>
#include <random>

#include "midi/device_catalogue.h"
#include "midi/shared_output.h"
#include "theory/chord_text.h"
#include "ui/devices/startup.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"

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

    // A chord held on the letter row, D F A A#, named as musicians write it above the keys
    // (Bbmaj7/D); the pressed colours of both kinds of key.
    for (int key : {Qt::Key_S, Qt::Key_F, Qt::Key_H, Qt::Key_U}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window.piano_tab->canvas, &press);
    }
    const bool piano_saved = window.grab().save(out_dir.filePath("piano-tab.png"));

    window.notebook->setCurrentIndex(1);
    ui::ChordProgressionTab* chords = window.chord_tab;
    // Written from the palette, C Am, then Fm borrowed from C minor, a typed G7/B and C again;
    // the palette showing the borrowed chords, those that usually follow Am marked.
    for (int degree : {0, 5}) {
        chords->palette->choose(degree);
        chords->stop_playback();
    }
    chords->palette->set_group(theory::PaletteGroup::borrowed);
    chords->palette->choose(3);
    chords->stop_playback();
    chords->write_chord(*theory::read_chord("G7/B"));
    chords->stop_playback();
    chords->palette->set_group(theory::PaletteGroup::diatonic);
    chords->palette->choose(0);
    chords->stop_playback();
    // Am, G7/B and the last C for two beats: two bars of 4/4, their bar lines drawn.
    for (int chord : {1, 3, 4}) {
        chords->editor->set_length(chord, 4);
    }
    chords->palette->set_group(theory::PaletteGroup::borrowed);
    chords->result_var->set_selected(1);
    chords->voicing_var->setCurrentIndex(1);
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

    // Practising that progression, waiting on each chord: C and Am played on the letter row, F
    // and A of Fm held, its Ab still to come.
    chords->stop_playback();
    window.notebook->setCurrentIndex(2);
    ui::PracticeTab* practice = window.practice_tab;
    practice->start_practice();
    const auto letters = [&](std::initializer_list<int> keys, QEvent::Type type) {
        for (int key : keys) {
            QKeyEvent event(type, key, Qt::NoModifier);
            QApplication::sendEvent(practice->keyboard, &event);
        }
    };
    letters({Qt::Key_A, Qt::Key_D, Qt::Key_G}, QEvent::KeyPress);
    letters({Qt::Key_A, Qt::Key_D, Qt::Key_G}, QEvent::KeyRelease);
    letters({Qt::Key_H, Qt::Key_A, Qt::Key_D}, QEvent::KeyPress);
    letters({Qt::Key_H, Qt::Key_A, Qt::Key_D}, QEvent::KeyRelease);
    letters({Qt::Key_F, Qt::Key_H}, QEvent::KeyPress);
    if (!QTest::qWaitFor([&] { return practice->line_var->marked() == 2; })) {
        return 1;
    }
    QApplication::processEvents();
    const bool practice_saved = window.grab().save(out_dir.filePath("practice-tab.png"));
    window.close();
    return piano_saved && chords_saved && practice_saved ? 0 : 1;
}
