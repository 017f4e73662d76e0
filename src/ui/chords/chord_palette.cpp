#include "ui/chords/chord_palette.h"

#include <QHBoxLayout>

#include "theory/lead_sheet.h"

namespace ui {

ChordPalette::ChordPalette(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (int i = 0; i < SIZE; ++i) {
        auto* button = new QPushButton(this);
        // A click leaves the focus where it was, so the progression line keeps its cursor.
        button->setFocusPolicy(Qt::TabFocus);
        // Seven to a row in the window's 600 pixels: as wide as the row allows, not a button's
        // usual 80 pixels at least.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setMinimumWidth(40);
        connect(button, &QPushButton::clicked, this, [this, i] { choose(i); });
        buttons.push_back(button);
        row->addWidget(button, 1);
    }
    sevenths_var = new QCheckBox(SEVENTHS_TEXT, this);
    row->addWidget(sevenths_var, 0);
    connect(sevenths_var, &QCheckBox::toggled, this, &ChordPalette::refresh);
}

void ChordPalette::set_key(const std::string& key) {
    if (key != key_) {
        key_ = key;
        refresh();
    }
}

void ChordPalette::choose(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < chords_.size()) {
        emit chord_chosen(QString::fromStdString(chords_[static_cast<std::size_t>(index)].chord));
    }
}

void ChordPalette::refresh() {
    chords_ = theory::palette(key_, sevenths_var->isChecked() ? theory::PaletteChords::sevenths
                                                              : theory::PaletteChords::triads);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* button = buttons[i];
        const QString symbol =
            i < chords_.size() ? QString::fromStdString(chords_[i].chord) : QString();
        const QString numeral =
            i < chords_.size() ? QString::fromStdString(chords_[i].numeral) : QString();
        button->setText(symbol.isEmpty() ? QString() : symbol + QLatin1Char('\n') + numeral);
        button->setAccessibleName(symbol);
        button->setAccessibleDescription(numeral);
        button->setEnabled(!symbol.isEmpty());
    }
}

}  // namespace ui
