#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <mutex>
#include <optional>
#include <random>

#include "formats/document.h"
#include "midi/clock.h"
#include "midi/output.h"
#include "midi/playback.h"
#include "theory/lead_sheet.h"
#include "ui/chords/cadence_line.h"
#include "ui/chords/chord_palette.h"
#include "ui/chords/progression_editor.h"
#include "ui/chords/progression_line.h"
#include "ui/dialogs.h"
#include "ui/piano/piano_keyboard.h"
#include "ui/piano/piano_tab.h"

namespace ui {

inline const QString WARNING_TITLE = QStringLiteral("警告");
inline const QString NO_PROGRESSION_TEXT = QStringLiteral("コード進行を生成してください。");
inline const QString BAD_BPM_TEXT = QStringLiteral("BPMには%1から%2までの整数を入力してください。")
                                        .arg(midi::MIN_BPM)
                                        .arg(midi::MAX_BPM);
inline const QString PLAY_TEXT = QStringLiteral("再生");
inline const QString STOP_TEXT = QStringLiteral("停止");
inline const QString LOOP_TEXT = QStringLiteral("ループ");
inline const QString VOICING_TEXT = QStringLiteral("ボイシング");
inline const QString AS_SPELLED_TEXT = QStringLiteral("基本形");
inline const QString SMOOTH_TEXT = QStringLiteral("なめらか");
inline const QString METER_TEXT = QStringLiteral("拍子");
inline const QString PATTERN_TEXT = QStringLiteral("伴奏");
// 「伴奏」's entries, in the order of theory::Pattern.
inline const std::array<QString, 4> PATTERN_TEXTS{
    QStringLiteral("ブロック"), QStringLiteral("アルペジオ"), QStringLiteral("ベースと和音"),
    QStringLiteral("ストローク")};
inline const QString COUNT_IN_TEXT = QStringLiteral("カウント");
inline const QString METRONOME_TEXT = QStringLiteral("メトロノーム");

// The second page: choose key, style, mode and tempo, generate a progression, hear it, save it.
// The shown line of text is the progression, each chord as written; play and save take the
// chords it shows. Under it, what each chord does in the key, as Roman numerals, the cadences
// they make, and what was wrong with a chord typed or pasted; below, the chords to write with,
// the key the progression is in with buttons that move it a semitone, how its chords are voiced,
// and a keyboard that lights the notes sounding.
//
// The progression is the user's own: its editor writes a chord of the palette, or one typed, at
// the chosen place of the line (or after the last chord), pastes lines of chords, and changes a
// chord's type or inversion; a chord sounds alone as it is written.
//
// A progression plays on a thread of its own: the window goes on working, the play button stops
// it, the line marks the chord sounding, and with 「ループ」 checked it goes round until stopped,
// each pass playing the progression as it stands when the pass begins. Each chord lasts its
// length in the bars 「拍子」 makes, played as 「伴奏」 says; 「カウント」 clicks a bar first and
// 「メトロノーム」 every beat. A chord clicked in the line (or chosen with the arrow keys and
// Space) plays alone for its length; clicked while the progression plays, playback goes on from
// it.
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
    // The progression as playback plays it, with how it is played.
    [[nodiscard]] midi::Score score() const;
    // The tempo as typed, when it can be read.
    [[nodiscard]] std::optional<int> typed_bpm() const;
    // How the progression is played, as the tab's controls say.
    [[nodiscard]] theory::Voicing voicing() const;
    [[nodiscard]] theory::Meter meter() const;
    [[nodiscard]] theory::Pattern pattern() const;
    void save_progression();
    // The shown progression as audio, through the built-in synthesizer: WAV or FLAC.
    void save_audio_progression();
    // The progression as a score for notation software.
    void export_musicxml();

    // The progression as a document: the line in its key, the tempo as typed, how it is played,
    // and the piano tab's instrument.
    [[nodiscard]] formats::Document document() const;
    // True when the typed tempo can be read; the user is told what is wrong with it otherwise.
    [[nodiscard]] bool tempo_readable();
    // A document's chords replace the line as one step to undo, and the controls show the rest
    // (the key chooser only a key it lists; the instrument is the piano tab's to show).
    void show_document(const formats::Document& document);
    // Chords read from a file replace the line as one step to undo, in the progression's key;
    // the tempo becomes `bpm` when there is one.
    void show_read_chords(theory::SheetChords chords, std::optional<int> bpm);

    // Writes `chord` at the line's chosen place (after the last chord when none is chosen),
    // sounds it alone unless the progression plays, and chooses the next place.
    void write_chord(const theory::SheetChord& chord);

    QComboBox* key_var;
    QComboBox* style_var;
    QComboBox* mode_var;
    QLineEdit* bpm_var;
    ProgressionLine* result_var;
    ArrowLine* numerals_var;
    CadenceLine* cadences_var;
    QLabel* message_var;
    QPushButton* generate_button;
    QPushButton* play_button;
    QCheckBox* loop_var;
    QPushButton* save_button;
    QPushButton* wav_button;
    QPushButton* musicxml_button;
    QPushButton* file_button;  // its menu: the progression kept as a document
    ChordPalette* palette;
    QPushButton* down_button;
    QPushButton* up_button;
    QLabel* key_label;
    QComboBox* voicing_var;
    QComboBox* meter_var;
    QComboBox* pattern_var;
    QCheckBox* count_in_var;
    QCheckBox* metronome_var;
    PianoKeyboard* chord_keyboard;
    ProgressionEditor* editor;

signals:
    // Emitted on the event loop as playback is about to start, so that nothing else plays over it.
    void playback_starting();
    // Emitted on the playback thread; `run` tells one playback from the next.
    void chord_started(unsigned run);
    void playback_finished(unsigned run);

private:
    enum class Sounding { nothing, progression, chord };
    // The labels that name the combo boxes of the key's row.
    struct RowLabels {
        QWidget* voicing;
        QWidget* meter;
        QWidget* pattern;
    };
    void create_widgets();
    void lay_out(const RowLabels& labels);
    void connect_widgets();
    // The progression as the line shows it; empty when there is none.
    [[nodiscard]] const theory::SheetChords& shown_chords() const;
    // The shown progression, or nothing after telling the user there is none.
    [[nodiscard]] std::optional<theory::SheetChords> read_chords();
    // The typed tempo, or nothing after telling the user what is wrong with it.
    [[nodiscard]] std::optional<int> read_bpm();
    void start(theory::SheetChords chords, int bpm, std::size_t first, Sounding what);
    void on_play_button();
    void on_chord_started(unsigned run);
    void on_playback_finished(unsigned run);
    // Shows the editor's progression, with `cursor` chosen, and hands it to playback.
    void show_sheet(std::optional<int> cursor);
    void show_key();
    void show_cadences();
    // The palette marks what usually follows the chosen chord (at the empty place, the last).
    void show_suggestions();
    void on_written(int index, int chosen);

    midi::Output& player_;
    const PianoTab& piano_tab_;
    Dialogs& dialogs_;
    std::mt19937& random_;
    midi::Clock& clock_;

    midi::ScoreSource score_;  // the sheet as playback reads it
    midi::Playback playback_;
    unsigned run_ = 0;
    Sounding sounding_ = Sounding::nothing;
    int playing_bpm_ = 0;  // the tempo of the progression playing
    // What the playback thread last started, waiting for the event loop.
    std::mutex started_mutex_;
    std::optional<std::pair<unsigned, midi::ChordSounding>> started_;
};

}  // namespace ui
