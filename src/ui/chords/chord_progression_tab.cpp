/*
 * Joins the chord page's widgets to the progression editor and to playback. The editor holds the
 * chords: its changes come back through show_sheet(), which redraws the lines and hands a new
 * score to playback, and chords written come back through on_written(). Sound begins in start()
 * and ends in stop_playback(). The playback thread reports by queued signals, each with the number
 * of its run, so that reports from an earlier run can be told apart and dropped.
 */
#include "ui/chords/chord_progression_tab.h"

#include "midi/playback.h"
#include "theory/harmony.h"
#include "theory/numeral.h"
#include "theory/progression.h"
#include "ui/chords/bpm.h"
#include "ui/files/musicxml.h"
#include "ui/files/save.h"
#include "ui/files/save_audio.h"

namespace ui {
namespace {

// Gives one part for each chord, in order, so an index into the joined line is also an index into
// the chords. show_sheet() relies on that order when its callback collects the spoken numerals.
QString joined(const theory::SheetChords& chords,
               const std::function<std::string(const theory::SheetChord&)>& text) {
    QStringList parts;
    for (const theory::SheetChord& chord : chords) {
        parts << QString::fromStdString(text(chord));
    }
    return parts.join(ARROW);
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
    // Fills the lines, palette and key label from the editor's sheet as it stands, with no chord
    // selected.
    show_sheet(std::nullopt);
}

// Stopping comes before any member is destroyed, since the thread's callbacks lock started_mutex_,
// write started_ and emit this tab's signals.
ChordProgressionTab::~ChordProgressionTab() {
    // The playback thread reports to this tab until it ends.
    playback_.stop();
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
    connect(musicxml_button, &QPushButton::clicked, this, &ChordProgressionTab::export_musicxml);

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
    // How the chords are played: heard from the next pass while the progression plays.
    const auto hand_over = [this] { score_.set(score()); };
    connect(voicing_var, &QComboBox::currentIndexChanged, this, hand_over);
    connect(pattern_var, &QComboBox::currentIndexChanged, this, hand_over);
    connect(metronome_var, &QCheckBox::toggled, this, hand_over);
    // The meter also moves the bar lines, so the progression line is told before the score is
    // handed over.
    connect(meter_var, &QComboBox::currentIndexChanged, this, [this, hand_over] {
        result_var->set_beats_per_bar(theory::beats_per_bar(meter()));
        hand_over();
    });
}

void ChordProgressionTab::generate_progression() {
    const std::string key = key_var->currentText().toStdString();
    const theory::ChordList chords =
        theory::generate_progression(key, style_var->currentText().toStdString(),
                                     mode_var->currentText().toStdString(), random_);
    // The chords go to the editor and not to the widgets; show_sheet() follows from its changed
    // signal.
    editor->generate({key, theory::generated_chords(chords)});
}

// Shows the editor's sheet in every part of the page. The order matters: the progression is set
// before the cursor that points into it, and the numerals with their spoken names before the
// cadences, which read both.
void ChordProgressionTab::show_sheet(std::optional<int> cursor) {
    const theory::LeadSheet& sheet = editor->sheet();
    const std::optional<theory::Key> key = theory::parse_key(editor->key());
    std::vector<int> lengths;
    for (const theory::SheetChord& chord : sheet.chords) {
        // The lengths become the widths of the chords in the line, one for each chord in the same
        // order.
        lengths.push_back(chord.half_beats);
    }
    result_var->set_progression(joined(sheet.chords, theory::symbol), std::move(lengths),
                                theory::beats_per_bar(meter()));
    result_var->set_selected(cursor);
    QStringList spoken;
    numerals_var->set_text(joined(sheet.chords, [&](const theory::SheetChord& chord) {
        // Without a readable key each chord gets an empty numeral, and the callback still adds one
        // spoken entry for it.
        const theory::Numeral read = key ? theory::numeral(chord, *key) : theory::Numeral{};
        spoken << QString::fromStdString(read.spoken);
        return read.text;
    }));
    // Set after set_text(), which makes the plain line what a screen reader reads. The same
    // separator is used because CadenceLine splits this name at ARROW.
    numerals_var->setAccessibleName(spoken.join(ARROW));
    show_cadences();
    show_key();
    show_suggestions();
    // A progression already playing takes the new score from its next pass.
    score_.set(score());
}

// Also runs when the loop box changes, since with a loop the last chord can form a cadence with
// the first. Without a readable key the empty list clears the names.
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
    // The place is the selected one, or the end when nothing is selected, held to the number of
    // chords. With 4 chords, place 1 suggests what follows chords[1], while place 4 or no
    // selection suggests what follows chords[3]. An empty sheet passes nothing on, which clears
    // the marks.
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

// Sounding and selecting wait for the editor's written signal, handled in on_written().
void ChordProgressionTab::write_chord(const theory::SheetChord& chord) {
    editor->write_chord(chord);
}

void ChordProgressionTab::on_written(int index, int chosen) {
    // Heard at once, as a clicked chord is; while the progression plays, from its next pass.
    if (!playing()) {
        play_chord(index);
    }
    // Last, because play_chord() selects the chord it sounds and would otherwise override the
    // place chosen by the editor.
    result_var->set_selected(chosen);
}

theory::Voicing ChordProgressionTab::voicing() const {
    // Index 1 is the smooth voicing; any other, including the -1 of an empty selection, is as
    // spelled.
    return voicing_var->currentIndex() == 1 ? theory::Voicing::smooth : theory::Voicing::as_spelled;
}

theory::Meter ChordProgressionTab::meter() const {
    // The box's entries have to be in the order of METERS. No selection, -1, is read as the first;
    // an index past the end makes at() throw.
    return theory::METERS.at(static_cast<std::size_t>(std::max(meter_var->currentIndex(), 0)))
        .meter;
}

theory::Pattern ChordProgressionTab::pattern() const {
    // The index is cast directly, so the box's entries have to be in the order of the enum's
    // values.
    return static_cast<theory::Pattern>(std::max(pattern_var->currentIndex(), 0));
}

midi::Score ChordProgressionTab::score() const {
    // The editor's version travels with the chords, so that on_chord_started() can tell whether a
    // sounding chord belongs to the sheet now shown.
    return {editor->sheet().chords,    voicing(), editor->version(), pattern(), meter(),
            metronome_var->isChecked()};
}

const theory::SheetChords& ChordProgressionTab::shown_chords() const {
    return editor->sheet().chords;
}

// Returns a copy of the chords, or warns and returns nothing, so a caller can simply stop on an
// empty result.
std::optional<theory::SheetChords> ChordProgressionTab::read_chords() {
    const theory::SheetChords& chords = shown_chords();
    if (chords.empty()) {
        dialogs_.warning(WARNING_TITLE, NO_PROGRESSION_TEXT);
        return std::nullopt;
    }
    return chords;
}

std::optional<int> ChordProgressionTab::typed_bpm() const {
    return parse_bpm(bpm_var->text());
}

// Unlike typed_bpm(), warns when the text is not a tempo.
std::optional<int> ChordProgressionTab::read_bpm() {
    const std::optional<int> bpm = typed_bpm();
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
    // The chords are read first and the tempo only if there are some, so an empty sheet with a bad
    // tempo brings up one warning, not two.
    if (std::optional<theory::SheetChords> chords = read_chords()) {
        if (const std::optional<int> bpm = read_bpm()) {
            start(std::move(*chords), *bpm, 0, Sounding::progression);
        }
    }
}

// Sounds one chord, or moves a playing progression to it. playing() is read for the arguments
// here, before start() stops the playback and resets that state. With 100 playing, a typed 120
// gives 120 and unreadable text gives 100; with nothing playing, unreadable text gives
// DEFAULT_BPM, 90.
void ChordProgressionTab::play_chord(int index) {
    theory::SheetChords chords = shown_chords();
    // An index may point past the last chord, as the end place does, and then nothing sounds.
    if (index < 0 || static_cast<std::size_t>(index) >= chords.size()) {
        return;
    }
    result_var->set_selected(index);
    // A chord alone needs no tempo of the user's: its beats are the typed tempo's where it can
    // be read, else the one playing, else the form's first.
    const int bpm = parse_bpm(bpm_var->text()).value_or(playing() ? playing_bpm_ : DEFAULT_BPM);
    // While the progression plays it goes on from the chord, on a grid that starts now.
    start(std::move(chords), bpm, static_cast<std::size_t>(index),
          playing() ? Sounding::progression : Sounding::chord);
}

void ChordProgressionTab::start(theory::SheetChords chords, int bpm, std::size_t first,
                                Sounding what) {
    stop_playback();  // the chord sounding ends before the next begins
    emit playback_starting();
    // Each start takes a new number, which both callbacks capture. Signals still queued from the
    // run before carry the old one and are ignored.
    const unsigned run = ++run_;
    // Set after stop_playback(), which resets it to nothing.
    sounding_ = what;
    // A chord alone leaves the button as it was and keeps no tempo for later clicks.
    if (what == Sounding::progression) {
        play_button->setText(STOP_TEXT);
        playing_bpm_ = bpm;
    }
    playback_.set_loop(loop_var->isChecked());
    midi::Score played = score();
    // The first pass plays the chords handed in, with the voicing, pattern, meter and metronome of
    // the form; score_ is passed along for the passes after it.
    played.chords = std::move(chords);
    // The count-in leads into the progression from its start, not into a chord clicked.
    const bool count_in = count_in_var->isChecked() && what == Sounding::progression && first == 0;
    playback_.start(
        player_,
        {std::move(played), bpm, piano_tab_.instrument_var().toStdString(), first,
         what == Sounding::chord, &score_, count_in},
        clock_,
        [this, run](const midi::ChordSounding& chord) {
            {
                // Runs on the playback thread. started_ keeps just the latest chord, and the lock
                // is let go before the signal is emitted.
                const std::lock_guard lock(started_mutex_);
                started_.emplace(run, chord);
            }
            emit chord_started(run);
        },
        [this, run] { emit playback_finished(run); });
}

// Ends whatever sounds and returns the page to rest. The playback is stopped first, so the line
// and keyboard are cleared after the thread's last note. Chord signals may still be queued; they
// arrive to find sounding_ at nothing and are dropped.
void ChordProgressionTab::stop_playback() {
    playback_.stop();
    sounding_ = Sounding::nothing;
    play_button->setText(PLAY_TEXT);
    result_var->set_sounding(std::nullopt);
    // Every note off has been sent.
    chord_keyboard->light({});
}

// The signal carries only the run, and the chord is read from started_. If two signals wait in the
// queue, both show the newer chord, so the display catches up instead of lagging.
void ChordProgressionTab::on_chord_started(unsigned run) {
    std::optional<std::pair<unsigned, midi::ChordSounding>> started;
    {
        const std::lock_guard lock(started_mutex_);
        started = started_;
    }
    // If run 3 was stopped and run 4 has begun, a late signal from 3 fails the comparison with
    // run_ and leaves the display alone.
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
    // A late finish from an earlier run must not stop the one that has since begun.
    if (sounding() && run == run_) {
        stop_playback();  // the thread has ended or is ending: this joins it
    }
}

void ChordProgressionTab::save_progression() {
    if (const std::optional<theory::SheetChords> chords = read_chords()) {
        if (const std::optional<int> bpm = read_bpm()) {
            // The file gets the voicing and pattern chosen in the form; the meter and metronome
            // are not passed.
            save_midi(*chords, *bpm, piano_tab_.instrument_var().toStdString(), dialogs_, voicing(),
                      pattern());
        }
    }
}

void ChordProgressionTab::export_musicxml() {
    if (std::optional<theory::SheetChords> chords = read_chords()) {
        if (const std::optional<int> bpm = read_bpm()) {
            // Here the meter is passed and the pattern is not. The key is the sheet's own, not
            // editor->key(), which can follow the key box while the progression has none.
            save_musicxml({std::move(*chords), voicing(), meter(), *bpm, editor->sheet().key},
                          dialogs_);
        }
    }
}

void ChordProgressionTab::save_audio_progression() {
    if (const std::optional<theory::SheetChords> chords = read_chords()) {
        if (const std::optional<int> bpm = read_bpm()) {
            // Takes the same chords, tempo, instrument, voicing and pattern as save_progression(),
            // after the same two checks.
            save_audio(*chords, *bpm, piano_tab_.instrument_var().toStdString(), dialogs_,
                       voicing(), pattern(), this);
        }
    }
}

}  // namespace ui
