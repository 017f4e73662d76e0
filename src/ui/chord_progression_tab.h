#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <random>

#include "midi/clock.h"
#include "midi/dialogs.h"
#include "midi/output.h"
#include "midi/playback.h"
#include "theory/chord.h"
#include "ui/piano_tab.h"

namespace ui {

inline const QString ARROW = QStringLiteral(" → ");
inline const QString WARNING_TITLE = QStringLiteral("警告");
inline const QString NO_PROGRESSION_TEXT = QStringLiteral("コード進行を生成してください。");
inline const QString BAD_BPM_TEXT = QStringLiteral("BPMには%1から%2までの整数を入力してください。")
                                        .arg(midi::MIN_BPM)
                                        .arg(midi::MAX_BPM);
inline const QString PLAY_TEXT = QStringLiteral("再生");
inline const QString STOP_TEXT = QStringLiteral("停止");

// The second page: choose key, style, mode and tempo, generate a progression, hear it, save it.
// The shown line of text is the progression: play and save read it back. A progression plays on
// a thread of its own: the window goes on working, the play button stops it, and the line shows
// which chord is sounding.
class ChordProgressionTab : public QWidget {
    Q_OBJECT

public:
    // The piano tab supplies the instrument that playback and the saved file use.
    ChordProgressionTab(midi::Output& player, const PianoTab& piano_tab, midi::Dialogs& dialogs,
                        std::mt19937& random, midi::Clock& clock = midi::steady_clock(),
                        QWidget* parent = nullptr);
    ~ChordProgressionTab() override;

    void generate_progression();
    // Starts playing the shown progression; returns at once.
    void play_progression();
    // Ends the sounding chord; nothing more is played.
    void stop_playback();
    [[nodiscard]] bool playing() const { return playing_; }
    void save_progression();

    QComboBox* key_var;
    QComboBox* style_var;
    QComboBox* mode_var;
    QLineEdit* bpm_var;
    QLabel* result_var;
    QPushButton* generate_button;
    QPushButton* play_button;
    QPushButton* save_button;

signals:
    // Emitted on the playback thread; `run` tells one playback from the next.
    void chord_started(unsigned run, int index);
    void playback_finished(unsigned run);

private:
    struct Request {
        theory::ChordList chords;
        int bpm;
    };
    void create_widgets();
    // The shown progression and the typed tempo, or nothing after telling the user what is wrong.
    [[nodiscard]] std::optional<Request> read_request();
    void on_play_button();
    void on_chord_started(unsigned run, int index);
    void on_playback_finished(unsigned run);
    // Shows the progression, with chord `sounding` marked when it is the one playing.
    void show_result(std::optional<int> sounding = std::nullopt);

    midi::Output& player_;
    const PianoTab& piano_tab_;
    midi::Dialogs& dialogs_;
    std::mt19937& random_;
    midi::Clock& clock_;

    QString result_text_;  // the progression as shown, without marks
    midi::Playback playback_;
    unsigned run_ = 0;
    bool playing_ = false;
    QString playing_text_;  // the progression being played
};

}  // namespace ui
