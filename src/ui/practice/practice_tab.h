#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <bitset>
#include <optional>
#include <vector>

#include "midi/clock.h"
#include "midi/output.h"
#include "midi/playback.h"
#include "midi/practice.h"
#include "ui/chords/arrow_line.h"
#include "ui/chords/chord_progression_tab.h"
#include "ui/dialogs.h"
#include "ui/piano/piano_keyboard.h"
#include "ui/piano/piano_tab.h"

namespace ui {

inline const QString PRACTICE_TAB_TEXT = QStringLiteral("コード練習");
inline const QString NO_PRACTICE_TEXT =
    QStringLiteral("コード進行タブでコード進行を作成してください。");
inline const QString START_TEXT = QStringLiteral("開始");
inline const QString MODE_TEXT = QStringLiteral("モード");
inline const QString WAIT_MODE_TEXT = QStringLiteral("待つ");
inline const QString TEMPO_MODE_TEXT = QStringLiteral("テンポ");
inline const QString INVERSIONS_TEXT = QStringLiteral("転回も判定");
inline const QString SOUND_CHORDS_TEXT = QStringLiteral("コードも鳴らす");
inline const QString MODEL_TEXT = QStringLiteral("お手本");
inline const QString WEAK_SPOT_TEXT = QStringLiteral("苦手な所を練習");
// The keys the practice keyboard shows: C2 to C7.
inline constexpr KeyRange PRACTICE_KEYS{36, 96};

// The third page: the learner plays the chord tab's progression on a MIDI keyboard (or the
// letter row, or the mouse) and hears which chords were right. 「待つ」 waits on each chord and
// times the changes; 「テンポ」 counts a bar in and wants each chord in time with the metronome.
// The line marks the chord to play and each chord's ○, △ or ×; the keyboard shows the chord to
// play as dots and the keys held sunk; the results name the slowest change, which
// 「苦手な所を練習」 then loops. Results last as long as the program runs.
class PracticeTab : public QWidget {
    Q_OBJECT

public:
    PracticeTab(midi::Output& player, ChordProgressionTab& chord_tab, const PianoTab& piano_tab,
                Dialogs& dialogs, midi::Clock& clock = midi::steady_clock(),
                QWidget* parent = nullptr);
    ~PracticeTab() override;

    QComboBox* mode_var;
    QCheckBox* inversions_var;
    QCheckBox* sound_chords_var;
    QPushButton* start_button;
    QPushButton* model_button;
    QPushButton* weak_spot_button;
    QLabel* message_var;
    ArrowLine* line_var;
    QLabel* held_var;
    QLabel* results_var;
    PianoKeyboard* keyboard;

    // Takes the chord tab's progression as it stands now.
    void refresh();
    void start_practice();
    // Ends a run and everything the page sounds: the clicks, the accompaniment, the model chord
    // and the keys held on screen.
    void stop();
    void practise_weak_spot();
    void play_model();
    [[nodiscard]] bool practising() const { return practice_.state().running; }
    // Whether the page sounds anything of its own: a tempo run's clicks and chords, or the model.
    [[nodiscard]] bool sounding() const { return model_sounding() || practising_in_time(); }
    [[nodiscard]] bool model_sounding() const { return model_finished_.load() != model_started_; }
    [[nodiscard]] bool practising_in_time() const;
    // Any thread: the keys down on the MIDI input, since `at` on the clock.
    void input_keys(const std::bitset<128>& keys, midi::Clock::time_point at);

signals:
    // Any thread: the practice has changed; shown on the event loop.
    void practice_changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void create_widgets();
    void connect_widgets();
    void begin(midi::PracticeRun run);
    void show_state();
    void show_results(const midi::PracticeState& state);
    void screen_keys_changed();
    [[nodiscard]] midi::PracticeMode mode() const;

    midi::Output& player_;
    ChordProgressionTab& chord_tab_;
    const PianoTab& piano_tab_;
    Dialogs& dialogs_;
    midi::Clock& clock_;

    midi::Score score_;  // the chord tab's progression as taken
    std::vector<std::vector<int>> voiced_;
    // The model chord sounds on a channel of its own: ending, it ends no key the learner holds.
    midi::OnChannel model_output_;
    midi::Practice practice_;
    midi::Playback model_;
    unsigned model_started_ = 0;
    std::atomic<unsigned> model_finished_{0};  // told on the model's thread
    bool was_running_ = false;
    // The pair of chords that went worst in the last whole run, by the second's place.
    std::optional<std::size_t> weak_spot_;
    midi::PracticeMode weak_mode_ = midi::PracticeMode::wait;
};

}  // namespace ui
