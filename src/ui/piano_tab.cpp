/*
 * Wires the instrument page to the MIDI output: keys going on and off become note messages at one
 * fixed velocity, and a new choice in the combo box becomes a program change. Creation has to come
 * before binding, since the connections use the pointers that creation sets.
 */
#include "ui/piano_tab.h"

#include <QLabel>
#include <QVBoxLayout>

#include "midi/instruments.h"

namespace ui {

PianoTab::PianoTab(midi::Output& player, QWidget* parent) : QWidget(parent), player_(player) {
    create_widgets();
    bind_events();
}

void PianoTab::create_widgets() {
    const QFont arial12(QStringLiteral("Arial"), 12);

    auto* label = new QLabel(QStringLiteral("音色選択:"), this);
    label->setFont(arial12);

    inst_combo = new QComboBox(this);
    inst_combo->setFont(arial12);
    for (const midi::Instrument& instrument : midi::INSTRUMENTS) {
        inst_combo->addItem(QString::fromUtf8(instrument.name));
    }

    canvas = new PianoKeyboard(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addWidget(inst_combo, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    // The only stretch in the column, so the keyboard takes the height left over.
    layout->addWidget(canvas, 1);
}

void PianoTab::bind_events() {
    // Connected once the list is filled: adding the first item moves the index from -1 to 0, which
    // would otherwise call change_instrument before canvas exists.
    connect(inst_combo, &QComboBox::currentIndexChanged, this, &PianoTab::change_instrument);
    connect(canvas, &PianoKeyboard::note_on, this,
            [this](int note) { player_.note_on(note, KEYBOARD_VELOCITY); });
    connect(canvas, &PianoKeyboard::note_off, this,
            [this](int note) { player_.note_off(note, KEYBOARD_VELOCITY); });
}

void PianoTab::change_instrument() {
    player_.set_instrument(midi::instrument_program(instrument_var().toStdString()));
    // Back to the keys, so the letter row plays straight after choosing.
    canvas->setFocus(Qt::OtherFocusReason);
}

}  // namespace ui
