// Renders each tab of the main window off screen into the PNG files the README shows:
//   QT_QPA_PLATFORM=offscreen build/ci/docs/screenshots docs
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <random>

#include "midi/output.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"

namespace {

// Screenshots need no sound.
class SilentOutput final : public midi::Output {
public:
    void set_instrument(int) override {}
    void note_on(int, int) override {}
    void note_off(int, int) override {}
    void close() override {}
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out_dir(argc > 1 ? argv[1] : ".");

    SilentOutput output;
    ui::QtDialogs dialogs;
    std::mt19937 random(3);
    ui::MainApp window(output, dialogs, random);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }

    // A chord held on the letter row: C, E and G#... the pressed colours of both kinds of key.
    for (int key : {Qt::Key_A, Qt::Key_D, Qt::Key_Y}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window.piano_tab->canvas, &press);
    }
    const bool piano_saved = window.grab().save(out_dir.filePath("piano-tab.png"));

    window.notebook->setCurrentIndex(1);
    auto* chords = static_cast<ui::ChordProgressionTab*>(window.notebook->widget(1));
    chords->style_var->setCurrentIndex(1);
    chords->generate_progression();
    QApplication::processEvents();
    const bool chords_saved = window.grab().save(out_dir.filePath("chord-tab.png"));
    return piano_saved && chords_saved ? 0 : 1;
}
