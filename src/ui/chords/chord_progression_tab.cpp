#include "ui/chords/chord_progression_tab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "midi/playback.h"
#include "theory/harmony.h"
#include "theory/numeral.h"
#include "theory/progression.h"
#include "ui/chords/bpm.h"
#include "ui/files/save.h"
#include "ui/files/save_audio.h"

namespace ui {
namespace {

QString joined(const theory::SheetChords& chords,
               const std::function<std::string(const theory::SheetChord&)>& text) {
    QStringList parts;
    for (const theory::SheetChord& chord : chords) {
        parts << QString::fromStdString(text(chord));
    }
    return parts.join(ARROW);
}

QComboBox* read_only_combo(QWidget* parent, const auto& items, auto text_of) {
    auto* combo = new QComboBox(parent);
    for (const auto& item : items) {
        combo->addItem(QString::fromUtf8(text_of(item)));
    }
    return combo;
}

}  // namespace

ChordProgressionTab::ChordProgressionTab(midi::Output& player, const PianoTab& piano_tab,
                                         Dialogs& dialogs, std::mt19937& random, midi::Clock& clock,
                                         QWidget* parent)
    : QWidget(parent),
      player_(player),
      piano_tab_(piano_tab),
      dialogs_(dialogs),
      random_(random),
      clock_(clock) {
    create_widgets();
    connect_widgets();
    show_sheet(std::nullopt);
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
    message_var->hide();
    play_button = new QPushButton(PLAY_TEXT, this);
    loop_var = new QCheckBox(LOOP_TEXT, this);
    save_button = new QPushButton(QStringLiteral("MIDI保存"), this);
    wav_button = new QPushButton(QStringLiteral("WAV保存"), this);
    palette = new ChordPalette(this);
    down_button = new QPushButton(QStringLiteral("▼ ") + TRANSPOSE_DOWN_TEXT, this);
    down_button->setAccessibleName(TRANSPOSE_DOWN_TEXT);
    up_button = new QPushButton(QStringLiteral("▲ ") + TRANSPOSE_UP_TEXT, this);
    up_button->setAccessibleName(TRANSPOSE_UP_TEXT);
    key_label = new QLabel(this);
    voicing_var = new QComboBox(this);
    voicing_var->addItems({AS_SPELLED_TEXT, SMOOTH_TEXT});
    auto* voicing_label = new QLabel(VOICING_TEXT, this);
    voicing_label->setBuddy(voicing_var);
    chord_keyboard = new PianoKeyboard(this, CHORD_NOTES, PianoKeyboard::Mode::shown);
    chord_keyboard->setAccessibleName(QStringLiteral("鳴っている音"));
    chord_keyboard->setMinimumHeight(40);
    editor = new ProgressionEditor(
        result_var, [this] { return key_var->currentText().toStdString(); }, this);
    lay_out(voicing_label);
}

void ChordProgressionTab::lay_out(QWidget* voicing_label) {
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
    // Writing: the key's chords, then the key, moving it, and the voicing.
    auto* palette_cell = new QVBoxLayout;
    palette_cell->setContentsMargins(5, 5, 5, 0);
    palette_cell->addWidget(palette);
    grid->addLayout(palette_cell, 7, 0, 1, 2);
    auto* key_row = new QHBoxLayout;
    key_row->setContentsMargins(5, 5, 5, 0);
    key_row->setSpacing(6);
    key_row->addWidget(down_button);
    key_row->addWidget(up_button);
    key_row->addWidget(key_label);
    key_row->addStretch(1);
    key_row->addWidget(voicing_label);
    key_row->addWidget(voicing_var);
    grid->addLayout(key_row, 8, 0, 1, 2);
    // The keyboard below it all, taking the height that is left.
    auto* keyboard_cell = new QVBoxLayout;
    keyboard_cell->setContentsMargins(5, 5, 5, 5);
    keyboard_cell->addWidget(chord_keyboard);
    grid->addLayout(keyboard_cell, 9, 0, 1, 2);
    for (int row = 0; row < 7; ++row) {
        grid->setRowStretch(row, 1);
    }
    grid->setRowStretch(9, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
}

void ChordProgressionTab::connect_widgets() {
    connect(generate_button, &QPushButton::clicked, this,
            &ChordProgressionTab::generate_progression);
    connect(play_button, &QPushButton::clicked, this, &ChordProgressionTab::on_play_button);
    connect(loop_var, &QCheckBox::toggled, this, [this](bool loop) {
        playback_.set_loop(loop);
        show_cadences();  // a last V leads round to the first chord
    });
    connect(result_var, &ProgressionLine::chord_chosen, this, &ChordProgressionTab::play_chord);
    // Playback reports from its own thread; widgets are only touched here, on the event loop.
    connect(this, &ChordProgressionTab::chord_started, this, &ChordProgressionTab::on_chord_started,
            Qt::QueuedConnection);
    connect(this, &ChordProgressionTab::playback_finished, this,
            &ChordProgressionTab::on_playback_finished, Qt::QueuedConnection);
    connect(save_button, &QPushButton::clicked, this, &ChordProgressionTab::save_progression);
    connect(wav_button, &QPushButton::clicked, this, &ChordProgressionTab::save_audio_progression);

    // Writing: the editor owns the progression; this page shows it and sounds what is written.
    connect(editor, &ProgressionEditor::changed, this, &ChordProgressionTab::show_sheet);
    connect(down_button, &QPushButton::clicked, editor, [this] { editor->transpose(-1); });
    connect(up_button, &QPushButton::clicked, editor, [this] { editor->transpose(1); });
    connect(palette, &ChordPalette::chord_chosen, this, &ChordProgressionTab::write_chord);
    connect(editor, &ProgressionEditor::written, this, &ChordProgressionTab::on_written);
    connect(editor, &ProgressionEditor::message, this, [this](const QString& text) {
        message_var->setText(text);
        message_var->setAccessibleName(text);
        message_var->setVisible(!text.isEmpty());
    });
    connect(result_var, &ProgressionLine::selected_changed, this,
            &ChordProgressionTab::show_suggestions);
    connect(result_var, &ProgressionLine::degree_chosen, palette, &ChordPalette::choose);
    connect(key_var, &QComboBox::currentTextChanged, this, &ChordProgressionTab::show_key);
    connect(voicing_var, &QComboBox::currentIndexChanged, this, [this] {
        score_.set({editor->sheet().chords, voicing(), editor->version()});
    });
}

void ChordProgressionTab::generate_progression() {
    const std::string key = key_var->currentText().toStdString();
    const theory::ChordList chords =
        theory::generate_progression(key, style_var->currentText().toStdString(),
                                     mode_var->currentText().toStdString(), random_);
    editor->generate({key, theory::generated_chords(chords)});
}

void ChordProgressionTab::show_sheet(std::optional<int> cursor) {
    const theory::LeadSheet& sheet = editor->sheet();
    const std::optional<theory::Key> key = theory::parse_key(editor->key());
    result_var->set_progression(joined(sheet.chords, theory::symbol));
    result_var->set_selected(cursor);
    QStringList spoken;
    numerals_var->set_text(joined(sheet.chords, [&](const theory::SheetChord& chord) {
        const theory::Numeral read = key ? theory::numeral(chord, *key) : theory::Numeral{};
        spoken << QString::fromStdString(read.spoken);
        return read.text;
    }));
    numerals_var->setAccessibleName(spoken.join(ARROW));
    show_cadences();
    show_key();
    show_suggestions();
    score_.set({sheet.chords, voicing(), editor->version()});
}

void ChordProgressionTab::show_cadences() {
    const std::optional<theory::Key> key = theory::parse_key(editor->key());
    std::vector<CadenceLine::Named> named;
    if (key) {
        for (const theory::Cadence& cadence :
             theory::cadences(editor->sheet().chords, *key, loop_var->isChecked())) {
            named.push_back({static_cast<int>(cadence.first),
                             QString::fromUtf8(theory::cadence_name(cadence.kind))});
        }
    }
    cadences_var->set_cadences(std::move(named));
}

void ChordProgressionTab::show_suggestions() {
    const theory::SheetChords& chords = editor->sheet().chords;
    const auto place = static_cast<std::size_t>(
        std::min<int>(result_var->selected().value_or(result_var->chord_count()),
                      static_cast<int>(chords.size())));
    std::optional<theory::SheetChord> before;
    if (place < chords.size()) {
        before = chords[place];
    } else if (!chords.empty()) {
        before = chords.back();
    }
    palette->suggest_after(before);
}

// The palette and the key shown follow 「キー」 only while no progression has a key.
void ChordProgressionTab::show_key() {
    const std::string key = editor->key();
    palette->set_key(key);
    const QString shown = QStringLiteral("キー: %1").arg(QString::fromStdString(key));
    if (key_label->text() != shown) {
        key_label->setText(shown);  // a label's new text lays the whole page out again
    }
}

void ChordProgressionTab::write_chord(const theory::SheetChord& chord) {
    editor->write_chord(chord);
}

void ChordProgressionTab::on_written(int index, int chosen) {
    // Heard at once, as a clicked chord is; while the progression plays, from its next pass.
    if (!playing()) {
        play_chord(index);
    }
    result_var->set_selected(chosen);
}

theory::Voicing ChordProgressionTab::voicing() const {
    return voicing_var->currentIndex() == 1 ? theory::Voicing::smooth : theory::Voicing::as_spelled;
}

const theory::SheetChords& ChordProgressionTab::shown_chords() const {
    return editor->sheet().chords;
}

std::optional<theory::SheetChords> ChordProgressionTab::read_chords() {
    const theory::SheetChords& chords = shown_chords();
    if (chords.empty()) {
        dialogs_.warning(WARNING_TITLE, NO_PROGRESSION_TEXT);
        return std::nullopt;
    }
    return chords;
}

std::optional<int> ChordProgressionTab::read_bpm() {
    const std::optional<int> bpm = parse_bpm(bpm_var->text());
    if (!bpm) {
        dialogs_.warning(WARNING_TITLE, BAD_BPM_TEXT);
    }
    return bpm;
}

void ChordProgressionTab::on_play_button() {
    if (playing()) {
        stop_playback();
    } else {
        play_progression();
    }
}

void ChordProgressionTab::play_progression() {
    if (std::optional<theory::SheetChords> chords = read_chords()) {
        if (const std::optional<int> bpm = read_bpm()) {
            start(std::move(*chords), *bpm, 0, Sounding::progression);
        }
    }
}

void ChordProgressionTab::play_chord(int index) {
    theory::SheetChords chords = shown_chords();
    if (index < 0 || static_cast<std::size_t>(index) >= chords.size()) {
        return;
    }
    result_var->set_selected(index);
    // A chord alone needs no tempo of the user's: its beat is the typed tempo's where it can be
    // read, else the one playing, else the form's first.
    const int bpm = parse_bpm(bpm_var->text()).value_or(playing() ? playing_bpm_ : DEFAULT_BPM);
    // While the progression plays it goes on from the chord, on a grid that starts now.
    start(std::move(chords), bpm, static_cast<std::size_t>(index),
          playing() ? Sounding::progression : Sounding::chord);
}

void ChordProgressionTab::start(theory::SheetChords chords, int bpm, std::size_t first,
                                Sounding what) {
    stop_playback();  // the chord sounding ends before the next begins
    const unsigned run = ++run_;
    sounding_ = what;
    if (what == Sounding::progression) {
        play_button->setText(STOP_TEXT);
        playing_bpm_ = bpm;
    }
    playback_.set_loop(loop_var->isChecked());
    playback_.start(
        player_,
        {{std::move(chords), voicing(), editor->version()},
         bpm,
         piano_tab_.instrument_var().toStdString(),
         first,
         what == Sounding::chord,
         &score_},
        clock_,
        [this, run](const midi::ChordSounding& chord) {
            {
                const std::lock_guard lock(started_mutex_);
                started_.emplace(run, chord);
            }
            emit chord_started(run);
        },
        [this, run] { emit playback_finished(run); });
}

void ChordProgressionTab::stop_playback() {
    playback_.stop();
    sounding_ = Sounding::nothing;
    play_button->setText(PLAY_TEXT);
    result_var->set_sounding(std::nullopt);
    // Every note off has been sent.
    chord_keyboard->light({});
}

void ChordProgressionTab::on_chord_started(unsigned run) {
    std::optional<std::pair<unsigned, midi::ChordSounding>> started;
    {
        const std::lock_guard lock(started_mutex_);
        started = started_;
    }
    if (!sounding() || run != run_ || !started || started->first != run_) {
        return;  // left over from a playback since stopped
    }
    const midi::ChordSounding& chord = started->second;
    // The line marks the chord only while it shows the progression the pass plays.
    result_var->set_sounding(chord.version == editor->version()
                                 ? std::optional<int>(static_cast<int>(chord.index))
                                 : std::nullopt);
    // The notes of the chord before have gone off by now, those of this one on.
    chord_keyboard->light(chord.notes);
}

void ChordProgressionTab::on_playback_finished(unsigned run) {
    if (sounding() && run == run_) {
        stop_playback();  // the thread has ended or is ending: this joins it
    }
}

void ChordProgressionTab::save_progression() {
    if (const std::optional<theory::SheetChords> chords = read_chords()) {
        if (const std::optional<int> bpm = read_bpm()) {
            save_midi(*chords, *bpm, piano_tab_.instrument_var().toStdString(), dialogs_,
                      voicing());
        }
    }
}

void ChordProgressionTab::save_audio_progression() {
    if (const std::optional<theory::SheetChords> chords = read_chords()) {
        if (const std::optional<int> bpm = read_bpm()) {
            save_audio(*chords, *bpm, piano_tab_.instrument_var().toStdString(), dialogs_,
                       voicing(), this);
        }
    }
}

}  // namespace ui
