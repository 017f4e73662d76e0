/*
 * Lays out the page and runs its generate, play, stop and save buttons. The text in result_text_
 * is the progression itself: generating joins the chords with ARROW, and playing or saving splits
 * them apart again in read_request. Playback runs on its own thread and reports through queued
 * signals, so widgets change on the event loop only. Each report carries the number of its run,
 * and one that does not match the current run is dropped. Stopping, finishing and restarting all
 * go through stop_playback, which puts the button and the line back to rest.
 */
#include "ui/chord_progression_tab.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "midi/playback.h"
#include "midi/save.h"
#include "theory/progression.h"
#include "ui/bpm.h"

namespace ui {
namespace {

// text_of picks the UTF-8 text to show for an item. Entries keep the order of the table, and the
// first becomes the current one, so a choice exists from the start when the table is not empty.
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

ChordProgressionTab::~ChordProgressionTab() {
    // The playback thread reports to this tab until it ends.
    playback_.stop();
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
    play_button = new QPushButton(PLAY_TEXT, this);
    save_button = new QPushButton(QStringLiteral("MIDI保存"), this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Every widget has 5 pixels of padding on each side, unless its row asks for more.
    const auto padded = [](QWidget* widget, int vertical = 5) {
        // Made without a parent: grid->addLayout takes ownership of the cell.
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
    // Equal stretch makes the seven rows share spare height evenly.
    for (int row = 0; row < 7; ++row) {
        grid->setRowStretch(row, 1);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    connect(generate_button, &QPushButton::clicked, this,
            &ChordProgressionTab::generate_progression);
    connect(play_button, &QPushButton::clicked, this, &ChordProgressionTab::on_play_button);
    // Playback reports from its own thread; widgets are only touched here, on the event loop.
    connect(this, &ChordProgressionTab::chord_started, this, &ChordProgressionTab::on_chord_started,
            Qt::QueuedConnection);
    connect(this, &ChordProgressionTab::playback_finished, this,
            &ChordProgressionTab::on_playback_finished, Qt::QueuedConnection);
    connect(save_button, &QPushButton::clicked, this, &ChordProgressionTab::save_progression);
}

// May run while a progression plays. Playback goes on with the chords it was given, and as
// result_text_ then usually differs from playing_text_, the line shows the new text without a
// mark.
void ChordProgressionTab::generate_progression() {
    const theory::ChordList chords = theory::generate_progression(
        key_var->currentText().toStdString(), style_var->currentText().toStdString(),
        mode_var->currentText().toStdString(), random_);
    QStringList symbols;
    for (const std::string& chord : chords) {
        symbols << QString::fromStdString(chord);
    }
    result_text_ = symbols.join(ARROW);
    show_result();
}

void ChordProgressionTab::show_result(std::optional<int> sounding) {
    result_var->setToolTip(result_text_);
    // A screen reader reads the progression, not the marks.
    result_var->setAccessibleName(result_text_);
    // The index belongs to the progression being played, so it is used only while that same text
    // is shown.
    if (!sounding || result_text_ != playing_text_) {
        // Set back each time, because the label may still be in rich text from the last marked
        // chord.
        result_var->setTextFormat(Qt::PlainText);
        result_var->setText(result_text_);
        return;
    }
    QStringList chords = result_text_.split(ARROW);
    for (qsizetype i = 0; i < chords.size(); ++i) {
        // Escaped before the tags are added; the other way round, the tags would show as text.
        chords[i] = chords[i].toHtmlEscaped();
        if (i == *sounding) {
            chords[i] = QStringLiteral("<b><font color=\"#c0392b\">%1</font></b>").arg(chords[i]);
        }
    }
    result_var->setTextFormat(Qt::RichText);
    result_var->setText(chords.join(ARROW));
}

// Checks the progression before the tempo, so the user gets one warning at a time. The chords come
// from the unmarked result_text_, never from the label, whose text may hold markup.
std::optional<ChordProgressionTab::Request> ChordProgressionTab::read_request() {
    if (result_text_.isEmpty()) {
        dialogs_.warning(WARNING_TITLE, NO_PROGRESSION_TEXT);
        return std::nullopt;
    }
    const std::optional<int> bpm = parse_bpm(bpm_var->text());
    if (!bpm) {
        dialogs_.warning(WARNING_TITLE, BAD_BPM_TEXT);
        return std::nullopt;
    }
    Request request{{}, *bpm};
    for (const QString& chord : result_text_.split(ARROW)) {
        request.chords.push_back(chord.toStdString());
    }
    return request;
}

void ChordProgressionTab::on_play_button() {
    if (playing_) {
        stop_playback();
    } else {
        play_progression();
    }
}

void ChordProgressionTab::play_progression() {
    // Read before anything is stopped, so a bad tempo leaves a running playback as it was.
    std::optional<Request> request = read_request();
    if (!request) {
        return;
    }
    stop_playback();
    // Numbered only after the old run has ended. Its reports may still wait in the event queue,
    // and they carry the old number.
    const unsigned run = ++run_;
    playing_ = true;
    playing_text_ = result_text_;
    play_button->setText(STOP_TEXT);
    // The chords are handed over and the instrument is read once here, so later changes on the
    // page do not reach this run. Both callbacks do nothing but emit, with `run` captured by
    // value.
    playback_.start(
        player_, std::move(request->chords), request->bpm,
        piano_tab_.instrument_var().toStdString(), clock_,
        [this, run](std::size_t index) { emit chord_started(run, static_cast<int>(index)); },
        [this, run] { emit playback_finished(run); });
}

// Also fine when nothing plays, as play_progression relies on. The playback is stopped first;
// clearing playing_ then makes any report still queued go unheeded, though run_ keeps its value.
void ChordProgressionTab::stop_playback() {
    playback_.stop();
    playing_ = false;
    playing_text_.clear();
    play_button->setText(PLAY_TEXT);
    show_result();
}

void ChordProgressionTab::on_chord_started(unsigned run, int index) {
    // playing_ turns away reports that arrive after a stop, and the run number those that arrive
    // after a restart: a report from run 1 delivered during run 2 must not mark a chord.
    if (playing_ && run == run_) {
        show_result(index);
    }
}

void ChordProgressionTab::on_playback_finished(unsigned run) {
    if (playing_ && run == run_) {
        stop_playback();  // the thread has ended or is ending: this joins it
    }
}

void ChordProgressionTab::save_progression() {
    // Saving needs the same valid request as playing, but leaves a running playback alone.
    if (const std::optional<Request> request = read_request()) {
        midi::save_midi(request->chords, request->bpm, piano_tab_.instrument_var().toStdString(),
                        dialogs_);
    }
}

}  // namespace ui
