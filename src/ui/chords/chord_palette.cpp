/*
 * Offers the chords of a key as a row of buttons and reports the one chosen. A change of key,
 * group or sevenths goes through refresh(), which reads the chords anew, while a change of the
 * chord before goes straight to show_buttons(), which works out the marks and writes the labels.
 * chords_, suggested_ and buttons share their indices.
 */
#include "ui/chords/chord_palette.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "theory/harmony.h"

namespace ui {

ChordPalette::ChordPalette(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* group_row = new QHBoxLayout;
    group_row->setSpacing(4);
    groups_ = new QButtonGroup(this);
    for (const QString& text : {DIATONIC_TEXT, BORROWED_TEXT, SECONDARY_TEXT}) {
        auto* button = new QPushButton(text, this);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        // The id is the button's index, 0 to 2, which group() and set_group() cast to and from
        // PaletteGroup, so the order of the texts has to match that enum.
        groups_->addButton(button, static_cast<int>(group_buttons.size()));
        group_buttons.push_back(button);
        group_row->addWidget(button);
    }
    // Checked before the signals are connected, so refresh() does not run while the row of buttons
    // is still missing.
    group_buttons.front()->setChecked(true);
    group_row->addStretch(1);
    sevenths_var = new QCheckBox(SEVENTHS_TEXT, this);
    group_row->addWidget(sevenths_var, 0);
    column->addLayout(group_row);

    auto* row = new QHBoxLayout;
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
    column->addLayout(row);
    connect(sevenths_var, &QCheckBox::toggled, this, &ChordPalette::refresh);
    // Changing group toggles one button off and another on; acting on the second alone refreshes
    // once.
    connect(groups_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) {
            refresh();
        }
    });
}

theory::PaletteGroup ChordPalette::group() const {
    // checkedId() is -1 when nothing is checked, which is read as the first group.
    return static_cast<theory::PaletteGroup>(std::max(groups_->checkedId(), 0));
}

void ChordPalette::set_group(theory::PaletteGroup group) {
    // The toggle this causes runs refresh(); a group already chosen causes none.
    group_buttons[static_cast<std::size_t>(group)]->setChecked(true);
}

void ChordPalette::set_key(const std::string& key) {
    if (key != key_) {
        key_ = key;
        refresh();
    }
}

void ChordPalette::choose(int index) {
    // Checked against the chords and not the buttons: with five chords, indices 5 and 6 do
    // nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < chords_.size()) {
        emit chord_chosen(chords_[static_cast<std::size_t>(index)].chord);
    }
}

void ChordPalette::suggest_after(const std::optional<theory::SheetChord>& before) {
    if (before != before_) {
        before_ = before;
        show_buttons();
    }
}

void ChordPalette::refresh() {
    chords_ = theory::palette(key_, group(),
                              sevenths_var->isChecked() ? theory::PaletteChords::sevenths
                                                        : theory::PaletteChords::triads);
    show_buttons();
}

void ChordPalette::show_buttons() {
    const std::optional<theory::Key> key = theory::parse_key(key_);
    // Sized anew to the chords, because the loops here index both by the same i. Without a
    // readable key or a chord before, every mark stays false.
    suggested_.assign(chords_.size(), false);
    for (std::size_t i = 0; i < chords_.size(); ++i) {
        suggested_[i] = key && before_ && theory::usually_follows(*before_, chords_[i].chord, *key);
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* button = buttons[i];
        if (i >= chords_.size()) {
            // The secondary dominants are five: the rest of the row stays, empty.
            button->setText({});
            button->setAccessibleName({});
            button->setAccessibleDescription({});
            button->setEnabled(false);
            continue;
        }
        const QString symbol = QString::fromStdString(chords_[i].symbol);
        const QString numeral = QString::fromStdString(chords_[i].numeral);
        const QString spoken = QString::fromStdString(chords_[i].spoken_numeral);
        // The symbol stands over its numeral, so a suggested G in C major reads "G", then "V ★".
        button->setText(symbol + QLatin1Char('\n') + numeral +
                        (suggested_[i] ? QStringLiteral(" ★") : QString()));
        button->setAccessibleName(symbol);
        button->setAccessibleDescription(spoken + (suggested_[i] ? SUGGESTED_TEXT : QString()));
        // A button left disabled by a shorter group has to be enabled again here.
        button->setEnabled(true);
    }
}

}  // namespace ui
