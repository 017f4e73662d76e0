/*
 * Runs chord practice on a copy of the chord tab's progression. refresh takes the copy, begin
 * builds a run from it and the page's settings, and practice_ then receives the keys held on
 * screen and on the MIDI input. Its changes come back through a queued signal, and show_state
 * redraws the page from a fresh snapshot. show_state also notices when a run has ended and has
 * show_results write the summary and keep the weak spot that a later loop is built from. The model
 * chord plays separately, with two counters telling whether it still sounds.
 */
#include "ui/practice/practice_tab.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "theory/naming.h"
#include "theory/voicing.h"
#include "ui/chords/bpm.h"

namespace ui {
namespace {

const QColor TARGET_CHORD_COLOR{0x15, 0x65, 0xc0};

// Shown to one decimal: 1500 ms reads "1.5 秒".
QString seconds(std::int64_t ms) {
    return QStringLiteral("%1 秒").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

// Walks the bits upward, so the notes come out lowest first: bits 60, 64 and 67 give {60, 64, 67}.
std::vector<int> notes_of(const theory::HeldKeys& keys) {
    std::vector<int> notes;
    for (std::size_t note = 0; note < keys.size(); ++note) {
        if (keys.test(note)) {
            notes.push_back(static_cast<int>(note));
        }
    }
    return notes;
}

}  // namespace

PracticeTab::PracticeTab(midi::Output& player, ChordProgressionTab& chord_tab,
                         const PianoTab& piano_tab, Dialogs& dialogs, midi::Clock& clock,
                         QWidget* parent)
    : QWidget(parent),
      player_(player),
      chord_tab_(chord_tab),
      piano_tab_(piano_tab),
      dialogs_(dialogs),
      clock_(clock),
      model_output_(player, midi::MODEL_CHANNEL, 100),
      practice_(player, clock, [this] { emit practice_changed(); }) {
    // The order matters: connecting needs the widgets, and refresh reads and sets them.
    create_widgets();
    connect_widgets();
    refresh();
}

// Both are stopped before any member goes: model_finished_, which the model's callback writes, is
// destroyed ahead of model_, and the practice callback emits a signal of this object.
PracticeTab::~PracticeTab() {
    model_.stop();
    practice_.stop();
}

void PracticeTab::create_widgets() {
    const QFont arial12(QStringLiteral("Arial"), 12);
    setFont(arial12);

    message_var = new QLabel(NO_PRACTICE_TEXT, this);
    message_var->setWordWrap(true);

    auto* mode_label = new QLabel(MODE_TEXT, this);
    mode_var = new QComboBox(this);
    mode_var->addItems({WAIT_MODE_TEXT, TEMPO_MODE_TEXT});
    mode_label->setBuddy(mode_var);
    inversions_var = new QCheckBox(INVERSIONS_TEXT, this);
    sound_chords_var = new QCheckBox(SOUND_CHORDS_TEXT, this);

    start_button = new QPushButton(START_TEXT, this);
    model_button = new QPushButton(MODEL_TEXT, this);
    weak_spot_button = new QPushButton(WEAK_SPOT_TEXT, this);
    // Off until a run has found a weak spot; from then on show_state decides.
    weak_spot_button->setEnabled(false);

    line_var = new ArrowLine(this);
    QFont line_font(QStringLiteral("Arial"), 14);
    line_var->setFont(line_font);

    held_var = new QLabel(this);
    QFont held_font(QStringLiteral("Arial"), 16);
    held_font.setBold(true);
    held_var->setFont(held_font);
    held_var->setAlignment(Qt::AlignCenter);
    // Room for one line even while no key is held, so the keyboard below does not shift as names
    // come and go.
    held_var->setMinimumHeight(QFontMetrics(held_font).height());

    results_var = new QLabel(this);
    results_var->setWordWrap(true);
    results_var->setTextInteractionFlags(Qt::TextSelectableByMouse);

    keyboard = new PianoKeyboard(this, PRACTICE_KEYS);
    keyboard->set_pressed_look(true);
    keyboard->setMinimumHeight(110);
    keyboard->setAccessibleName(QStringLiteral("鍵盤"));

    auto* settings = new QHBoxLayout;
    settings->addWidget(mode_label);
    settings->addWidget(mode_var);
    settings->addSpacing(12);
    settings->addWidget(inversions_var);
    settings->addWidget(sound_chords_var);
    settings->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_button);
    buttons->addWidget(model_button);
    buttons->addWidget(weak_spot_button);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_var);
    layout->addLayout(settings);
    layout->addLayout(buttons);
    layout->addWidget(line_var);
    layout->addWidget(held_var);
    layout->addWidget(results_var);
    layout->addWidget(keyboard, 1);
}

void PracticeTab::connect_widgets() {
    // Queued because the signal may come from any thread and show_state touches widgets. A late
    // delivery does no harm: show_state reads the state as it is then, not as it was when the
    // signal was sent.
    connect(this, &PracticeTab::practice_changed, this, &PracticeTab::show_state,
            Qt::QueuedConnection);
    connect(start_button, &QPushButton::clicked, this,
            [this] { practising() ? stop() : start_practice(); });
    connect(model_button, &QPushButton::clicked, this, &PracticeTab::play_model);
    connect(weak_spot_button, &QPushButton::clicked, this, &PracticeTab::practise_weak_spot);
    // A mode or a check changed mid-run would judge by other rules than those shown.
    const auto settings_changed = [this] {
        // Only a run is stopped. stop() would also cut off a model chord and the screen keys,
        // which may go on when a setting changes with no run on.
        if (practising()) {
            stop();
        }
    };
    connect(mode_var, &QComboBox::currentIndexChanged, this, settings_changed);
    connect(inversions_var, &QCheckBox::toggled, this, settings_changed);
    connect(sound_chords_var, &QCheckBox::toggled, this, settings_changed);
    // A screen key does two things: it sounds straight through the player, and it has the whole
    // set of keys down reported to the practice.
    connect(keyboard, &PianoKeyboard::note_on, this, [this](int note) {
        player_.note_on(note, KEYBOARD_VELOCITY);
        screen_keys_changed();
    });
    connect(keyboard, &PianoKeyboard::note_off, this, [this](int note) {
        player_.note_off(note, KEYBOARD_VELOCITY);
        screen_keys_changed();
    });
}

void PracticeTab::showEvent(QShowEvent* event) {
    // The progression may have been edited while the page was hidden. If it has not changed, a run
    // and its results stay.
    refresh();
    QWidget::showEvent(event);
    keyboard->setFocus(Qt::OtherFocusReason);  // the letter row plays at once
}

// Chords and voicing decide whether the progression is the same; other fields, such as the meter,
// are taken over without ending a run. stop() has to come before score_ is replaced, since it ends
// in show_state, which pairs the marks with the chords of score_.
void PracticeTab::refresh() {
    midi::Score score = chord_tab_.score();
    const bool same = score.chords == score_.chords && score.voicing == score_.voicing;
    if (!same) {
        stop();
        practice_.forget();  // its marks were of the progression before
    }
    score_ = std::move(score);
    // One list of notes per chord, in the same order, so show_state can look up the target's notes
    // by the chord's place.
    voiced_ = theory::voice(score_.chords, score_.voicing);
    if (!same) {
        // Cleared after stop(), whose show_state may just have written results and a weak spot for
        // the old chords.
        weak_spot_.reset();  // the results were of another progression
        results_var->clear();
    }
    const bool any = !score_.chords.empty();
    message_var->setVisible(!any);
    start_button->setEnabled(any);
    model_button->setEnabled(any);
    show_state();
}

midi::PracticeMode PracticeTab::mode() const {
    // Follows the order in which create_widgets adds the items: 1 is tempo, and any other index
    // reads as wait.
    return mode_var->currentIndex() == 1 ? midi::PracticeMode::tempo : midi::PracticeMode::wait;
}

void PracticeTab::start_practice() {
    refresh();
    if (score_.chords.empty()) {
        return;
    }
    // Only the mode is set here; the range of chords and the loop keep the defaults of
    // PracticeRun, and begin fills in the rest.
    begin({.mode = mode()});
}

void PracticeTab::practise_weak_spot() {
    // The weak spot is the place of the second chord of a pair, so 0 has no chord before it, and a
    // place past the end has no chord at all.
    if (!weak_spot_ || *weak_spot_ == 0 || *weak_spot_ >= score_.chords.size()) {
        return;
    }
    // In the mode that found it, which the page shows.
    mode_var->setCurrentIndex(weak_mode_ == midi::PracticeMode::tempo ? 1 : 0);
    // A weak spot of 3 loops chords 2 and 3: first is 2, count is 2. begin comes after the mode is
    // set, because a change of mode calls settings_changed, which would stop the new run.
    begin({.mode = weak_mode_, .first = *weak_spot_ - 1, .count = 2, .loop = true});
}

// Expects the mode, and for a loop the range, to be set by the caller; the score, instrument,
// checks and tempo are filled in here.
void PracticeTab::begin(midi::PracticeRun run) {
    run.score = score_;
    run.instrument = piano_tab_.instrument_var().toStdString();
    run.inversions = inversions_var->isChecked();
    run.sound_chords = sound_chords_var->isChecked();
    if (run.mode == midi::PracticeMode::tempo) {
        // A tempo run can't do without a readable tempo. It is refused before anything is stopped
        // or cleared, so the page stays as it was.
        const std::optional<int> bpm = chord_tab_.typed_bpm();
        if (!bpm) {
            dialogs_.warning(WARNING_TITLE, BAD_BPM_TEXT);
            return;
        }
        run.bpm = *bpm;
    } else {
        // Waiting on each chord does not depend on the tempo, so an unreadable one falls back to
        // the default without a warning.
        run.bpm = chord_tab_.typed_bpm().value_or(DEFAULT_BPM);
    }
    chord_tab_.stop_playback();  // one progression heard at a time
    model_.stop();
    results_var->clear();
    practice_.start(std::move(run));
    keyboard->setFocus(Qt::OtherFocusReason);  // the letter row plays at once
    // Called directly rather than left to the queued signal, so that the page changes at once and
    // was_running_ records the run, which show_state needs to notice its end.
    show_state();
}

// Also works with no run on. The closing show_state writes the results if it finds that a run
// shown before has ended.
void PracticeTab::stop() {
    model_.stop();
    practice_.stop();
    keyboard->release_all();
    show_state();
}

void PracticeTab::play_model() {
    const midi::PracticeState state = practice_.state();
    // The chord to play now comes first. Without one, a run gives chord 0, and an idle page gives
    // the first chord of the range in the state. The check below also covers an empty progression,
    // where 0 is already past the end.
    const std::size_t index = state.target.value_or(state.running ? 0 : state.first);
    if (index >= score_.chords.size()) {
        return;
    }
    const int bpm = chord_tab_.typed_bpm().value_or(DEFAULT_BPM);
    chord_tab_.stop_playback();  // one chord heard at a time
    // As a chord clicked on the chord tab sounds: alone, for its length.
    const unsigned run = ++model_started_;
    // Each start takes a new number and its callback stores that number, so the model counts as
    // sounding while the two differ. If the callback of model 1 comes after model 2 has started,
    // it stores 1 against 2, and model 2 still counts as sounding. The number is raised before the
    // start, so even a chord that ends at once is matched.
    model_.start(
        model_output_,
        {score_, bpm, piano_tab_.instrument_var().toStdString(), index, true, nullptr, false},
        clock_, {}, [this, run] { model_finished_.store(run); });
}

// One snapshot, so that both answers belong to the same moment.
bool PracticeTab::practising_in_time() const {
    const midi::PracticeState state = practice_.state();
    return state.running && state.mode == midi::PracticeMode::tempo;
}

// Touches no widget, since it may run off the event loop; the page follows through
// practice_changed. The caller's time is passed on, so a delay on the way here does not count
// against the learner.
void PracticeTab::input_keys(const std::bitset<128>& keys, midi::Clock::time_point at) {
    practice_.keys_changed(midi::KeySource::input, keys, at);
}

// Gathers every key down afresh instead of adding or removing one note, because keys_changed takes
// the full set for its source.
void PracticeTab::screen_keys_changed() {
    theory::HeldKeys keys;
    const KeyboardLayout& layout = keyboard->layout();
    for (KeyId id = 0; id < layout.key_count(); ++id) {
        if (keyboard->is_down(id)) {
            keys.set(static_cast<std::size_t>(layout.key_id_to_note(id)));
        }
    }
    practice_.keys_changed(midi::KeySource::screen, keys, clock_.now());
}

void PracticeTab::show_state() {
    const midi::PracticeState state = practice_.state();
    // The line: each chord with its mark, the chord to play in colour.
    QStringList items;
    std::vector<int> weights;
    // Marks of this progression only: they are forgotten when it changes.
    const bool marked = state.marks.size() == score_.chords.size();
    // The marks are used only if there is one per chord, which also keeps the lookup by i in
    // range.
    for (std::size_t i = 0; i < score_.chords.size(); ++i) {
        const theory::Mark mark = marked ? state.marks[i] : theory::Mark::none;
        items << QString::fromStdString(theory::symbol(score_.chords[i]) +
                                        std::string(theory::mark_text(mark)));
        weights.push_back(theory::half_beats_of(score_.chords[i]));
    }
    // Both figures are in half beats: a bar of 4 beats is passed as 8.
    line_var->set_proportions(std::move(weights), 2 * theory::beats_per_bar(score_.meter));
    line_var->set_text(items.join(ARROW));
    std::optional<int> target;
    // A target exists only during a run, so the colour and the dots go when it ends. The bound
    // keeps the lookup in voiced_ below within range.
    if (state.running && state.target && *state.target < score_.chords.size()) {
        target = static_cast<int>(*state.target);
    }
    line_var->set_marked(target, TARGET_CHORD_COLOR);
    keyboard->mark_targets(target ? std::span<const int>(voiced_[static_cast<std::size_t>(*target)])
                                  : std::span<const int>());

    const std::vector<int> held = notes_of(state.held);
    keyboard->light(held);
    const QString name = QString::fromStdString(theory::name_notes(held));
    // The text is set only when it differs, sparing the label needless work on each change of
    // state.
    if (name != held_var->text()) {
        held_var->setText(name);
    }

    start_button->setText(state.running ? STOP_TEXT : START_TEXT);
    start_button->setEnabled(state.running || !score_.chords.empty());
    // The step from running to not running is caught here, whether the run ended by itself or
    // through stop(), so the results are written once and not on every redraw.
    if (was_running_ && !state.running) {
        show_results(state);
    }
    was_running_ = state.running;
    // Has to follow show_results, which may just have set or emptied weak_spot_.
    weak_spot_button->setEnabled(!state.running && weak_spot_.has_value());
}

void PracticeTab::show_results(const midi::PracticeState& state) {
    const std::size_t first = state.first;
    if (first >= state.marks.size()) {
        return;  // nothing was practised
    }
    // Cut to the marks there are: with 4 marks, first 2 and count 5, two are left. The check above
    // keeps the subtraction from wrapping.
    const std::size_t count = std::min(state.count, state.marks.size() - first);
    const std::span<const theory::Mark> marks(state.marks.data() + first, count);
    const auto good = std::ranges::count(marks, theory::Mark::good);
    QStringList lines;
    lines << QStringLiteral("○ %1 / %2").arg(good).arg(count);
    const auto name = [this](std::size_t i) {
        return QString::fromStdString(theory::symbol(score_.chords[i]));
    };
    std::optional<std::size_t> weak;
    if (state.mode == midi::PracticeMode::wait) {
        // Covers the same chords as marks, so places in either span count from first.
        const std::span<const std::optional<std::int64_t>> times(state.change_ms.data() + first,
                                                                 count);
        std::int64_t total = 0;
        int changes = 0;
        // Chords without a time are left out of the average: 800 ms, none and 1200 ms give 2000 /
        // 2, shown as 1.0.
        for (const std::optional<std::int64_t>& ms : times) {
            if (ms) {
                total += *ms;
                ++changes;
            }
        }
        if (changes > 0) {
            lines << QStringLiteral("切り替えの平均: %1").arg(seconds(total / changes));
        }
        if (const std::optional<std::size_t> slowest = theory::slowest_change(times)) {
            // slowest counts within the span, weak within the progression. With first 2 and
            // slowest 1, weak is 3, and the line names the change from chord 2 to chord 3.
            weak = first + *slowest;
            lines << QStringLiteral("いちばん遅い切り替え: %1 → %2: %3")
                         .arg(name(*weak - 1), name(*weak), seconds(*times[*slowest]));
        }
    } else if (const std::optional<std::size_t> worst = theory::worst_pair(marks)) {
        // As with the slowest change, a pair is known by its second chord, counted from the start
        // of the progression.
        weak = first + *worst;
        lines << QStringLiteral("いちばん苦手な所: %1 → %2").arg(name(*weak - 1), name(*weak));
    }
    // A loop of two chords practises the weak spot found before; only a run played to its end
    // finds a new one.
    if (!state.loop &&
        std::ranges::none_of(marks, [](theory::Mark mark) { return mark == theory::Mark::none; })) {
        // Stored even when empty: a whole run without a weak spot drops the one found earlier, and
        // the button goes off.
        weak_spot_ = weak;
        weak_mode_ = state.mode;
    }
    results_var->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace ui
