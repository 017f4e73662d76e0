#include "ui/chord_progression_tab.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "midi/playback.h"
#include "midi/save.h"
#include "theory/progression.h"
#include "ui/bpm.h"

namespace ui {
namespace {

QComboBox* read_only_combo(QWidget* parent, const auto& items, auto text_of) {
    auto* combo = new QComboBox(parent);
    for (const auto& item : items) {
        combo->addItem(QString::fromUtf8(text_of(item)));
    }
    return combo;
}

}  // namespace

ChordProgressionTab::ChordProgressionTab(midi::Output& player, const PianoTab& piano_tab,
                                         midi::Dialogs& dialogs, std::mt19937& random,
                                         midi::Clock& clock, QWidget* parent)
    : QWidget(parent),
      player_(player),
      piano_tab_(piano_tab),
      dialogs_(dialogs),
      random_(random),
      clock_(clock) {
    create_widgets();
}

void ChordProgressionTab::create_widgets() {
    key_var = read_only_combo(this, theory::DIATONIC_CHORDS,
                              [](const theory::DiatonicChords& d) { return d.key; });
    style_var = read_only_combo(this, theory::PROGRESSIONS,
                                [](const theory::Progression& p) { return p.style; });
    mode_var = read_only_combo(this, theory::MODES, [](std::string_view mode) { return mode; });
    bpm_var = new QLineEdit(QStringLiteral("90"), this);

    generate_button = new QPushButton(QStringLiteral("コード進行生成"), this);
    result_var = new QLabel(this);
    result_var->setFont(QFont(QStringLiteral("Arial"), 14));
    result_var->setAlignment(Qt::AlignCenter);
    result_var->setWordWrap(false);
    // A long progression is clipped rather than widening the window; the tooltip shows it whole.
    result_var->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    play_button = new QPushButton(QStringLiteral("再生"), this);
    save_button = new QPushButton(QStringLiteral("MIDI保存"), this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Every widget has 5 pixels of padding on each side, unless its row asks for more.
    const auto padded = [](QWidget* widget, int vertical = 5) {
        auto* cell = new QVBoxLayout;
        cell->setContentsMargins(5, vertical, 5, vertical);
        cell->addWidget(widget, 0, Qt::AlignVCenter);
        return cell;
    };
    const auto label = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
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
    grid->addLayout(padded(result_var, 10), 5, 0, 1, 2);
    grid->addLayout(padded(play_button), 6, 0);
    grid->addLayout(padded(save_button), 6, 1);
    for (int row = 0; row < 7; ++row) {
        grid->setRowStretch(row, 1);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    connect(generate_button, &QPushButton::clicked, this,
            &ChordProgressionTab::generate_progression);
    connect(play_button, &QPushButton::clicked, this, &ChordProgressionTab::play_progression);
    connect(save_button, &QPushButton::clicked, this, &ChordProgressionTab::save_progression);
}

void ChordProgressionTab::generate_progression() {
    const theory::ChordList chords = theory::generate_progression(
        key_var->currentText().toStdString(), style_var->currentText().toStdString(),
        mode_var->currentText().toStdString(), random_);
    QStringList symbols;
    for (const std::string& chord : chords) {
        symbols << QString::fromStdString(chord);
    }
    const QString text = symbols.join(ARROW);
    result_var->setText(text);
    result_var->setToolTip(text);
}

std::optional<ChordProgressionTab::Request> ChordProgressionTab::read_request() {
    const QString shown = result_var->text();
    if (shown.isEmpty()) {
        dialogs_.warning(WARNING_TITLE, NO_PROGRESSION_TEXT);
        return std::nullopt;
    }
    const std::optional<int> bpm = parse_bpm(bpm_var->text());
    if (!bpm) {
        dialogs_.warning(WARNING_TITLE, BAD_BPM_TEXT);
        return std::nullopt;
    }
    Request request{{}, *bpm};
    for (const QString& chord : shown.split(ARROW)) {
        request.chords.push_back(chord.toStdString());
    }
    return request;
}

void ChordProgressionTab::play_progression() {
    if (const std::optional<Request> request = read_request()) {
        midi::play_chords(player_, request->chords, request->bpm,
                          piano_tab_.instrument_var().toStdString(), clock_);
    }
}

void ChordProgressionTab::save_progression() {
    if (const std::optional<Request> request = read_request()) {
        midi::save_midi(request->chords, request->bpm, piano_tab_.instrument_var().toStdString(),
                        dialogs_);
    }
}

}  // namespace ui
