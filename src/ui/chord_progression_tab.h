#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUndoStack>
#include <QWidget>
#include <mutex>
#include <optional>
#include <random>

#include "midi/clock.h"
#include "midi/output.h"
#include "midi/playback.h"
#include "theory/lead_sheet.h"
#include "ui/chord_palette.h"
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
inline const QString TRANSPOSE_DOWN_TEXT = QStringLiteral("半音下げ");
inline const QString TRANSPOSE_UP_TEXT = QStringLiteral("半音上げ");
inline const QString VOICING_TEXT = QStringLiteral("ボイシング");
inline const QString AS_SPELLED_TEXT = QStringLiteral("基本形");
inline const QString SMOOTH_TEXT = QStringLiteral("なめらか");

// The second page: choose key, style, mode and tempo, generate a progression, hear it, save it.
// The shown line of text is the progression: play and save read it back. Under it, what each
// chord does in the key, as Roman numerals; below, the key's chords to write with, the key the
// progression is in with buttons that move it a semitone, how its chords are voiced, and a
// keyboard that lights the notes sounding.
//
// The progression is the user's own: a chord of the palette is written at the chosen place of
// the line (or added after the last chord), Delete and Backspace remove one, and every
// generation, edit and transposition is one step that Ctrl+Z undoes and Ctrl+Shift+Z or Ctrl+Y
// redoes, wherever the focus is on the page.
//
// A progression plays on a thread of its own: the window goes on working, the play button stops
// it, the line marks the chord sounding, and with 「ループ」 checked it goes round until stopped,
// each pass playing the progression as it stands when the pass begins. A chord clicked in the
// line (or chosen with the arrow keys and Space) plays alone for a beat; clicked while the
// progression plays, playback goes on from it.
class ChordProgressionTab : public QWidget {
    Q_OBJECT

public:
    // The piano tab supplies the instrument that playback and the saved file use.
    ChordProgressionTab(midi::Output& player, const PianoTab& piano_tab, Dialogs& dialogs,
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
    // The shown progression as audio, through the built-in synthesizer: WAV or FLAC.
    void save_audio_progression();

    // Writes `chord` at the line's chosen place (after the last chord when none is chosen),
    // sounds it alone unless the progression plays, and chooses the next place.
    void write_chord(const QString& chord);
    // Removes chord `index`; the chord after it (or the place after the last) is chosen.
    void remove_chord(int index);
    // Moves the progression and its key by `semitones`.
    void transpose(int semitones);
    // The progression as written, in its key.
    [[nodiscard]] const theory::LeadSheet& sheet() const { return sheet_; }
    // The key the palette offers: the progression's, or before there is one, 「キー」's.
    [[nodiscard]] std::string progression_key() const;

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
    QPushButton* wav_button;
    ChordPalette* palette;
    QPushButton* down_button;
    QPushButton* up_button;
    QLabel* key_label;
    QComboBox* voicing_var;
    PianoKeyboard* chord_keyboard;
    QUndoStack* undo_stack;

signals:
    // Emitted on the playback thread; `run` tells one playback from the next.
    void chord_started(unsigned run);
    void playback_finished(unsigned run);

private:
    enum class Sounding { nothing, progression, chord };
    struct Request {
        theory::ChordList chords;
        int bpm;
    };
    void create_widgets();
    void create_editing();
    // The shown progression and the typed tempo, or nothing after telling the user what is wrong.
    [[nodiscard]] std::optional<Request> read_request();
    [[nodiscard]] theory::Voicing voicing() const;
    void start(Request request, std::size_t first, Sounding what);
    void on_play_button();
    void on_chord_started(unsigned run);
    void on_playback_finished(unsigned run);
    // One step of the undo stack: the progression becomes `after`, with `cursor` chosen.
    void change_sheet(const QString& what, theory::LeadSheet after, std::optional<int> cursor);
    // Shows `sheet`, with `cursor` chosen, and hands it to playback.
    void show_sheet(const theory::LeadSheet& sheet, std::optional<int> cursor);
    void show_line_menu(const QPoint& at);

    midi::Output& player_;
    const PianoTab& piano_tab_;
    Dialogs& dialogs_;
    std::mt19937& random_;
    midi::Clock& clock_;

    theory::LeadSheet sheet_;  // its key empty until generated, written or transposed
    unsigned version_ = 0;     // of the sheet, counting every change
    midi::ScoreSource score_;  // the sheet as playback reads it
    midi::Playback playback_;
    unsigned run_ = 0;
    Sounding sounding_ = Sounding::nothing;
    // What the playback thread last started, waiting for the event loop.
    std::mutex started_mutex_;
    std::optional<std::pair<unsigned, midi::ChordSounding>> started_;
};

}  // namespace ui
