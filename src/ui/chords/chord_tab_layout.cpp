// How the chord tab's widgets are made and laid out: the form's rows as they have always been,
// then what joined them.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "theory/progression.h"
#include "theory/timeline.h"
#include "ui/chords/bpm.h"
#include "ui/chords/chord_progression_tab.h"
#include "ui/files/musicxml.h"
#include "ui/files/progression_file.h"

namespace ui {
namespace {

// Adds one entry per item in the order of `items`, so an entry's index is also its item's place in
// the table. show_document() counts on this when it turns a meter's offset from METERS.begin()
// into the index to choose. The box is not editable, so its text is one of its entries.
QComboBox* read_only_combo(QWidget* parent, const auto& items, auto text_of) {
    auto* combo = new QComboBox(parent);
    for (const auto& item : items) {
        combo->addItem(QString::fromUtf8(text_of(item)));
    }
    return combo;
}

}  // namespace

// Makes the widgets as children of the tab, which deletes them with itself. Order matters: the
// cadence line is handed the numerals line, the editor is handed the progression line, and
// lay_out() comes last because it places widgets that must already exist.
void ChordProgressionTab::create_widgets() {
    key_var = read_only_combo(this, theory::DIATONIC_CHORDS,
                              [](const theory::DiatonicChords& d) { return d.key; });
    style_var = read_only_combo(this, theory::PROGRESSIONS,
                                [](const theory::Progression& p) { return p.style; });
    mode_var = read_only_combo(this, theory::MODES, [](std::string_view mode) { return mode; });
    // The tempo stays free text: document() stores it trimmed but otherwise as typed, and whether
    // it can be read is asked separately, through tempo_readable().
    bpm_var = new QLineEdit(QString::number(DEFAULT_BPM), this);

    generate_button = new QPushButton(QStringLiteral("コード進行生成"), this);
    result_var = new ProgressionLine(this);
    result_var->setFont(QFont(QStringLiteral("Arial"), 14));
    numerals_var = new ArrowLine(this);  // a long progression's numerals wrap as its line does
    numerals_var->setFont(QFont(QStringLiteral("Arial"), 11));
    cadences_var = new CadenceLine(numerals_var, this);
    cadences_var->setFont(QFont(QStringLiteral("Arial"), 9));
    message_var = new QLabel(this);
    message_var->setAlignment(Qt::AlignCenter);
    message_var->setStyleSheet(QStringLiteral("color: %1;").arg(UNKNOWN_CHORD_COLOR.name()));
    // A hidden widget takes no room in its layout, so the progression stays centred until there is
    // something to say.
    message_var->hide();
    play_button = new QPushButton(PLAY_TEXT, this);
    loop_var = new QCheckBox(LOOP_TEXT, this);
    save_button = new QPushButton(QStringLiteral("MIDI保存"), this);
    wav_button = new QPushButton(QStringLiteral("WAV保存"), this);
    musicxml_button = new QPushButton(MUSICXML_TEXT, this);
    // 「開く」, 「保存」 and 「名前を付けて保存」, whose actions the window supplies.
    file_button = new QPushButton(FILE_MENU_TEXT, this);
    // setMenu() does not take ownership of the menu, so the button is also made its parent.
    file_button->setMenu(new QMenu(file_button));
    palette = new ChordPalette(this);
    down_button = new QPushButton(QStringLiteral("▼ ") + TRANSPOSE_DOWN_TEXT, this);
    // The accessible name leaves out the triangle, so that a screen reader speaks only the words.
    down_button->setAccessibleName(TRANSPOSE_DOWN_TEXT);
    up_button = new QPushButton(QStringLiteral("▲ ") + TRANSPOSE_UP_TEXT, this);
    up_button->setAccessibleName(TRANSPOSE_UP_TEXT);
    key_label = new QLabel(this);
    voicing_var = new QComboBox(this);
    // show_document() chooses by position, 1 for a smooth voicing and 0 otherwise, so these two
    // must keep their order.
    voicing_var->addItems({AS_SPELLED_TEXT, SMOOTH_TEXT});
    auto* voicing_label = new QLabel(VOICING_TEXT, this);
    // The buddy ties the label to its box, which lets assistive tools name a box that has no text
    // of its own.
    voicing_label->setBuddy(voicing_var);
    meter_var = read_only_combo(this, theory::METERS,
                                [](const theory::MeterName& meter) { return meter.name; });
    auto* meter_label = new QLabel(METER_TEXT, this);
    meter_label->setBuddy(meter_var);
    pattern_var = new QComboBox(this);
    for (const QString& pattern : PATTERN_TEXTS) {
        // show_document() casts a theory::Pattern straight to an index here, so an entry out of
        // order would show another pattern than the one read.
        pattern_var->addItem(pattern);
    }
    auto* pattern_label = new QLabel(PATTERN_TEXT, this);
    pattern_label->setBuddy(pattern_var);
    count_in_var = new QCheckBox(COUNT_IN_TEXT, this);
    metronome_var = new QCheckBox(METRONOME_TEXT, this);
    chord_keyboard = new PianoKeyboard(this, CHORD_NOTES, PianoKeyboard::Mode::shown);
    chord_keyboard->setAccessibleName(QStringLiteral("鳴っている音"));
    chord_keyboard->setMinimumHeight(40);
    // The key is read from the chooser each time the editor asks, not once now, so the answer
    // follows what the user has chosen since. The tab is passed as the page, which makes the
    // editor's undo and transpose shortcuts work anywhere on it.
    editor = new ProgressionEditor(
        result_var, [this] { return key_var->currentText().toStdString(); }, this);
    lay_out({voicing_label, meter_label, pattern_label});
}

// Places the widgets in a grid of two columns and eleven rows, 0 to 10; rows that need the whole
// width span both columns. The three labels come as an argument because they are locals of
// create_widgets(), not members.
void ChordProgressionTab::lay_out(const RowLabels& labels) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // The grid adds no space of its own: the cells carry it as margins, so two padded neighbours
    // stand 5 + 5 = 10 pixels apart.
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Every widget has 5 pixels of padding on each side, unless its row asks for more.
    const auto padded = [](QWidget* widget, int vertical = 5) {
        auto* cell = new QVBoxLayout;
        cell->setContentsMargins(5, vertical, 5, vertical);
        // Centred vertically, the widget keeps its preferred height when the row grows, while it
        // still fills the column's width.
        cell->addWidget(widget, 0, Qt::AlignVCenter);
        return cell;
    };
    const auto label = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    };
    // The first widget has stretch 1. With `stretch_second` at 0 the second keeps its preferred
    // width and the first takes the rest, as for the loop box; with 1 they share the width, as the
    // two save buttons do.
    const auto side_by_side = [](QWidget* first, QWidget* second, int stretch_second) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(first, 1);
        row->addWidget(second, stretch_second);
        return row;
    };
    grid->addLayout(padded(label(QStringLiteral("キー"))), 0, 0);
    grid->addLayout(padded(key_var), 0, 1);
    grid->addLayout(padded(label(QStringLiteral("スタイル（進行パターン）"))), 1, 0);
    grid->addLayout(padded(style_var), 1, 1);
    grid->addLayout(padded(label(QStringLiteral("モード"))), 2, 0);
    grid->addLayout(padded(mode_var), 2, 1);
    grid->addLayout(padded(label(QStringLiteral("BPM"))), 3, 0);
    grid->addLayout(padded(bpm_var), 3, 1);
    grid->addLayout(padded(generate_button, 10), 4, 0, 1, 2);
    // The progression, and right under it what each chord does in the key, centred together.
    auto* result_cell = new QVBoxLayout;
    result_cell->setContentsMargins(5, 10, 5, 10);
    result_cell->setSpacing(0);
    result_cell->addStretch(1);
    result_cell->addWidget(result_var);
    result_cell->addWidget(numerals_var);
    result_cell->addWidget(cadences_var);
    result_cell->addWidget(message_var);
    result_cell->addStretch(1);
    grid->addLayout(result_cell, 5, 0, 1, 2);
    // 「ループ」 at the play button's side.
    auto* play_cell = new QVBoxLayout;
    play_cell->setContentsMargins(5, 5, 5, 5);
    play_cell->addLayout(side_by_side(play_button, loop_var, 0));
    grid->addLayout(play_cell, 6, 0);
    // The audio file beside the MIDI file, sharing the cell.
    auto* save_cell = new QVBoxLayout;
    save_cell->setContentsMargins(5, 5, 5, 5);
    save_cell->addLayout(side_by_side(save_button, wav_button, 1));
    grid->addLayout(save_cell, 6, 1);
    // Under 「ループ」, the clicks, and the pattern the chords are played in.
    auto* clicks_row = new QHBoxLayout;
    clicks_row->setContentsMargins(5, 0, 5, 0);
    clicks_row->setSpacing(8);
    clicks_row->addWidget(count_in_var);
    clicks_row->addWidget(metronome_var);
    // The stretch keeps the two click boxes at the left and pushes the pattern and file controls
    // to the right.
    clicks_row->addStretch(1);
    clicks_row->addWidget(labels.pattern);
    clicks_row->addWidget(pattern_var);
    clicks_row->addWidget(file_button);
    clicks_row->addWidget(musicxml_button);
    grid->addLayout(clicks_row, 7, 0, 1, 2);
    // Writing: the key's chords, then the key, moving it, the voicing and the bars.
    auto* palette_cell = new QVBoxLayout;
    palette_cell->setContentsMargins(5, 5, 5, 0);
    palette_cell->addWidget(palette);
    grid->addLayout(palette_cell, 8, 0, 1, 2);
    auto* key_row = new QHBoxLayout;
    key_row->setContentsMargins(5, 5, 5, 0);
    key_row->setSpacing(6);
    key_row->addWidget(down_button);
    key_row->addWidget(up_button);
    key_row->addWidget(key_label);
    key_row->addStretch(1);
    key_row->addWidget(labels.voicing);
    key_row->addWidget(voicing_var);
    key_row->addWidget(labels.meter);
    key_row->addWidget(meter_var);
    grid->addLayout(key_row, 9, 0, 1, 2);
    // The keyboard below it all, taking the height that is left.
    auto* keyboard_cell = new QVBoxLayout;
    keyboard_cell->setContentsMargins(5, 5, 5, 5);
    keyboard_cell->addWidget(chord_keyboard);
    grid->addLayout(keyboard_cell, 10, 0, 1, 2);
    // Rows 0 to 6 get stretch 1 each and the keyboard's row 3, so the keyboard takes about 3 parts
    // in 10 of the height they share, minimum sizes permitting. Rows 7 to 9 have none and keep
    // their own height.
    for (int row = 0; row < 7; ++row) {
        grid->setRowStretch(row, 1);
    }
    grid->setRowStretch(10, 3);
    // Equal stretch keeps the labels' column as wide as the fields' column where the contents
    // allow it.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
}

}  // namespace ui
