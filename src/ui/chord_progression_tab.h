#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <random>

#include "midi/clock.h"
#include "midi/output.h"
#include "midi/playback.h"
#include "theory/chord.h"
#include "ui/dialogs.h"
#include "ui/piano_keyboard.h"
#include "ui/piano_tab.h"
#include "ui/progression_line.h"

namespace ui {

inline const QString WARNING_TITLE = QStringLiteral("警告");
inline const QString NO_PROGRESSION_TEXT = QStringLiteral("コード進行を生成してください。");
inline const QString BAD_BPM_TEXT = QStringLiteral("BPMには%1から%2までの整数を入力してください。")
                                        .arg(midi::MIN_BPM)
                                        .arg(midi::MAX_BPM);
inline const QString PLAY_TEXT = QStringLiteral("再生");
inline const QString STOP_TEXT = QStringLiteral("停止");
inline const QString LOOP_TEXT = QStringLiteral("ループ");

// The second page: choose key, style, mode and tempo, generate a progression, hear it, save it.
// The shown line of text is the progression: play and save read it back. Under it, what each
// chord does in the key, as Roman numerals; below, a keyboard that lights the notes sounding.
//
// A progression plays on a thread of its own: the window goes on working, the play button stops
// it, the line marks the chord sounding, and with 「ループ」 checked it goes round until stopped.
// A chord clicked in the line (or chosen with the arrow keys and Space) plays alone for a beat;
// clicked while the progression plays, playback goes on from it.
class ChordProgressionTab : public QWidget {
    Q_OBJECT

public:
    // The piano tab supplies the instrument that playback and the saved file use.
    ChordProgressionTab(midi::Output& player, const PianoTab& piano_tab, ui::Dialogs& dialogs,
                        std::mt19937& random, midi::Clock& clock = midi::steady_clock(),
                        QWidget* parent = nullptr);
    ~ChordProgressionTab() override;

    void generate_progression();
    // Starts playing the shown progression; returns at once.
    void play_progression();
    // Plays chord `index` of the shown progression: alone for a beat, or, while the progression
    // plays, the progression on from it.
    void play_chord(int index);
    // Ends the sounding chord, whether the progression's or one played alone; nothing more plays.
    void stop_playback();
    // The progression is playing (not a chord alone).
    [[nodiscard]] bool playing() const { return sounding_ == Sounding::progression; }
    // Anything of the tab's is sounding or about to.
    [[nodiscard]] bool sounding() const { return sounding_ != Sounding::nothing; }
    void save_progression();

    QComboBox* key_var;
    QComboBox* style_var;
    QComboBox* mode_var;
    QLineEdit* bpm_var;
    ProgressionLine* result_var;
    QLabel* numerals_var;
    QPushButton* generate_button;
    QPushButton* play_button;
    QCheckBox* loop_var;
    QPushButton* save_button;
    PianoKeyboard* chord_keyboard;

signals:
    // Emitted on the playback thread; `run` tells one playback from the next.
    void chord_started(unsigned run, int index);
    void playback_finished(unsigned run);

private:
    enum class Sounding { nothing, progression, chord };
    struct Request {
        theory::ChordList chords;
        int bpm;
    };
    void create_widgets();
    // The shown progression and the typed tempo, or nothing after telling the user what is wrong.
    [[nodiscard]] std::optional<Request> read_request();
    void start(Request request, std::size_t first, Sounding what);
    void on_play_button();
    void on_chord_started(unsigned run, int index);
    void on_playback_finished(unsigned run);

    midi::Output& player_;
    const PianoTab& piano_tab_;
    ui::Dialogs& dialogs_;
    std::mt19937& random_;
    midi::Clock& clock_;

    QString result_text_;  // the progression as shown
    midi::Playback playback_;
    unsigned run_ = 0;
    Sounding sounding_ = Sounding::nothing;
    theory::ChordList playing_chords_;  // of the running playback, as it reports them
    QString playing_text_;              // the progression shown when it started
};

}  // namespace ui
