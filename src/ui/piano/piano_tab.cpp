/*
 * Builds the tab where the user picks an instrument and plays a one-octave keyboard, and names
 * whatever is sounding. Keys played here go to the shared output as note-on and note-off, while
 * notes reported from outside through show_input_notes() are only lit and named, not sent to the
 * output. Both kinds of change end in update_name(), which works from the union that sounding()
 * builds.
 */
#include "ui/piano/piano_tab.h"

#include <QAccessible>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "midi/instruments.h"
#include "theory/naming.h"

namespace ui {

// Widgets come first because bind_events() connects to them. The list is also filled before its
// signal is connected, so construction sends no instrument change to the player.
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

    // The name of what sounds, beside the chooser and above the keys: it covers none of them.
    chord_name_var = new QLabel(this);
    QFont name_font(QStringLiteral("Arial"), 16);
    name_font.setBold(true);
    chord_name_var->setFont(name_font);
    chord_name_var->setAlignment(Qt::AlignCenter);
    chord_name_var->setWordWrap(true);
    // With its size hint ignored, a long chord name wraps in the space it has instead of pushing
    // the layout wider or taller.
    chord_name_var->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    left_area_ = new QWidget(this);
    left_area_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* left_layout = new QVBoxLayout(left_area_);
    left_layout->setContentsMargins(0, 0, 0, 0);

    canvas = new PianoKeyboard(this);

    // The label and the chooser stay centred: the columns either side of them share the rest.
    auto* top = new QGridLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(left_area_, 0, 0, 2, 1, Qt::AlignVCenter);
    top->addWidget(label, 0, 1, Qt::AlignHCenter);
    top->addWidget(inst_combo, 1, 1, Qt::AlignHCenter);
    top->addWidget(chord_name_var, 0, 2, 2, 1);
    top->setColumnStretch(0, 1);
    top->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    layout->addLayout(top);
    layout->addSpacing(10);
    layout->addWidget(canvas, 1);
}

void PianoTab::bind_events() {
    connect(inst_combo, &QComboBox::currentIndexChanged, this, &PianoTab::change_instrument);
    // The keyboard marks a key down or up before emitting, so update_name() already sees the new
    // state here.
    connect(canvas, &PianoKeyboard::note_on, this, [this](int note) {
        player_.note_on(note, KEYBOARD_VELOCITY);
        update_name();
    });
    connect(canvas, &PianoKeyboard::note_off, this, [this](int note) {
        player_.note_off(note, KEYBOARD_VELOCITY);
        update_name();
    });
}

void PianoTab::change_instrument() {
    player_.set_instrument(midi::instrument_program(instrument_var().toStdString()));
    // Back to the keys, so the letter row plays straight after choosing.
    canvas->setFocus(Qt::OtherFocusReason);
}

void PianoTab::place_at_left(QWidget* widget) {
    left_area_->layout()->addWidget(widget);
}

// Replaces the earlier input notes rather than adding to them. Notes outside the keyboard's range
// cannot be lit but still count towards the name.
void PianoTab::show_input_notes(std::vector<int> notes) {
    input_notes_ = std::move(notes);
    canvas->light(input_notes_);
    update_name();
}

std::vector<int> PianoTab::sounding() const {
    std::vector<int> notes = input_notes_;
    const KeyboardLayout& keys = canvas->layout();
    for (KeyId id = 0; id < keys.key_count(); ++id) {
        if (canvas->is_down(id)) {
            notes.push_back(keys.key_id_to_note(id));
        }
    }
    // Sorting brings equal notes together, as unique() drops only adjacent repeats: input 60, 64
    // with keys 0 and 7 held gives 60, 64, 60, 67, then 60, 64, 67.
    std::ranges::sort(notes);
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

void PianoTab::update_name() {
    const QString name = QString::fromStdString(theory::name_notes(sounding()));
    // An unchanged name stops here, so a screen reader is not notified again.
    if (name == chord_name_var->text()) {
        return;
    }
    chord_name_var->setText(name);
    chord_name_var->setToolTip(name);
    // A screen reader hears the new name as it changes.
    QAccessibleEvent changed(chord_name_var, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace ui
