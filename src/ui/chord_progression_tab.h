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
#include "theory/chord.h"
#include "ui/piano_tab.h"

namespace ui {

inline const QString ARROW = QStringLiteral(" → ");
inline const QString WARNING_TITLE = QStringLiteral("警告");
inline const QString NO_PROGRESSION_TEXT = QStringLiteral("コード進行を生成してください。");
inline const QString BAD_BPM_TEXT = QStringLiteral("BPMには1以上の整数を入力してください。");

// The second page: choose key, style, mode and tempo, generate a progression, hear it, save it.
// The shown line of text is the progression: play and save read it back.
class ChordProgressionTab : public QWidget {
    Q_OBJECT

public:
    // The piano tab supplies the instrument that playback and the saved file use.
    ChordProgressionTab(midi::Output& player, const PianoTab& piano_tab, midi::Dialogs& dialogs,
                        std::mt19937& random, midi::Clock& clock = midi::steady_clock(),
                        QWidget* parent = nullptr);

    void generate_progression();
    // Blocks until the last chord has ended.
    void play_progression();
    void save_progression();

    QComboBox* key_var;
    QComboBox* style_var;
    QComboBox* mode_var;
    QLineEdit* bpm_var;
    QLabel* result_var;
    QPushButton* generate_button;
    QPushButton* play_button;
    QPushButton* save_button;

private:
    struct Request {
        theory::ChordList chords;
        int bpm;
    };
    void create_widgets();
    // The shown progression and the typed tempo, or nothing after telling the user what is wrong.
    [[nodiscard]] std::optional<Request> read_request();

    midi::Output& player_;
    const PianoTab& piano_tab_;
    midi::Dialogs& dialogs_;
    std::mt19937& random_;
    midi::Clock& clock_;
};

}  // namespace ui
