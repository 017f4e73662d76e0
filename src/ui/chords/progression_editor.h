#pragma once

#include <QAction>
#include <QObject>
#include <QUndoStack>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "theory/lead_sheet.h"
#include "ui/chords/chord_entry.h"
#include "ui/chords/progression_line.h"

namespace ui {

inline const QString UNDO_TEXT = QStringLiteral("元に戻す");
inline const QString REDO_TEXT = QStringLiteral("やり直す");
inline const QString REMOVE_TEXT = QStringLiteral("削除");
inline const QString TRANSPOSE_DOWN_TEXT = QStringLiteral("半音下げ");
inline const QString TRANSPOSE_UP_TEXT = QStringLiteral("半音上げ");
inline const QString COPY_TEXT = QStringLiteral("コピー");
inline const QString CUT_TEXT = QStringLiteral("切り取り");
inline const QString PASTE_TEXT = QStringLiteral("貼り付け");
inline const QString TYPE_TEXT = QStringLiteral("入力…");
inline const QString QUALITY_MENU_TEXT = QStringLiteral("種類");
inline const QString INVERSION_MENU_TEXT = QStringLiteral("転回");
inline const QString LENGTH_MENU_TEXT = QStringLiteral("長さ");
inline const QString FILE_MENU_TEXT = QStringLiteral("ファイル");
inline const std::array<QString, 4> INVERSION_TEXTS{
    QStringLiteral("基本形"), QStringLiteral("第1転回形"), QStringLiteral("第2転回形"),
    QStringLiteral("第3転回形")};
// The qualities 「種類」 offers, as the vocabulary writes them.
inline constexpr std::array<std::string_view, 17> MENU_QUALITIES{
    "",     "m", "7",    "maj7", "m7",  "6",    "m6",   "sus2", "sus4",
    "add9", "9", "maj9", "m9",   "dim", "dim7", "m7b5", "aug"};

// 「不明なコード: …」 naming the text, shortened past 32 characters and control characters shown.
[[nodiscard]] QString unknown_chord_text(const QString& typed);
// The message for a paste that would make the line longer than it may be.
[[nodiscard]] QString too_many_chords_text();

// The progression being written and its history: it owns the sheet and the undo stack, and every
// generation, edit and transposition goes through it as one step that Ctrl+Z undoes and
// Ctrl+Shift+Z or Ctrl+Y redo, wherever the focus is on `page`. It edits at the place chosen in
// the line: a chord written from the palette or typed there, a pasted line, a chord's type,
// inversion or length changed; and offers the line's context menu. It shows nothing itself: whoever
// shows the progression is told of each change, and of each chord written, to sound it.
class ProgressionEditor : public QObject {
    Q_OBJECT

public:
    // `chosen_key` is the key written in before the progression has one of its own.
    ProgressionEditor(ProgressionLine* line, std::function<std::string()> chosen_key,
                      QWidget* page);

    // The progression as written; its key empty until generated, written or transposed.
    [[nodiscard]] const theory::LeadSheet& sheet() const { return sheet_; }
    // Whether the progression as it stands was last changed by the user's hand: not generated, nor
    // read from a file, nor undone back to either (or to the empty line).
    [[nodiscard]] bool hand_written() const;
    // Counts every change, undo and redo included.
    [[nodiscard]] unsigned version() const { return version_; }
    // The progression's key, or before it has one, the chosen key.
    [[nodiscard]] std::string key() const;

    // A generated progression replaces the line, nothing chosen.
    void generate(theory::LeadSheet sheet);
    // A progression read from a file replaces the line, nothing chosen.
    void open(theory::LeadSheet sheet);
    // Writes `chord` at the chosen place (after the last chord when none is chosen) and chooses
    // the next place. The place written, or nothing (and a beep) when the line is full.
    std::optional<int> write_chord(const theory::SheetChord& chord);
    // Chord `index` becomes `chord`, the place staying chosen; nothing for an index off the line.
    void change_chord(int index, const theory::SheetChord& chord);
    // Removes chord `index`; the chord after it (or the place after the last) is chosen.
    void remove_chord(int index);
    // Chord `index` lasts `half_beats` (one of theory::HALF_BEAT_LENGTHS), the chord chosen;
    // nothing for an index off the line or the length it has.
    void set_length(int index, int half_beats);
    // Chord `index` lasts the next length up (`longer`) or down.
    void step_length(int index, bool longer);
    // Moves the progression and its key by `semitones`.
    void transpose(int semitones);
    // The progression as text, "C Am F G", on the clipboard.
    void copy() const;
    // The chosen chord onto the clipboard, and off the line.
    void cut();
    // Reads `text` as chords and inserts them at the chosen place (after the last when none is),
    // as one step; with an unknown symbol, or past the line's length, nothing changes and the
    // message says why. True when inserted.
    bool paste(const QString& text);
    // Opens the text field on place `index`: holding the chord there, written as it sounds when
    // typed, or `begun`, the letter that began a chord.
    void type_at(int index, const QString& begun = {});

    QUndoStack* undo_stack;
    QAction* undo_action;
    QAction* redo_action;
    QAction* transpose_down_action;
    QAction* transpose_up_action;
    // The line's menu and keys: they act on the chord under the pointer, or the chosen one.
    QAction* remove_action;
    QAction* copy_action;
    QAction* cut_action;
    QAction* paste_action;
    QAction* type_action;
    ChordEntry* entry;
    // What the line's menu offers under 「ファイル」: whoever keeps the progression in files.
    QList<QAction*> file_actions;

signals:
    // A progression was generated: what the line now holds is the generator's, not the user's.
    void generated();
    // The sheet has changed: show it with `cursor` chosen.
    void changed(std::optional<int> cursor);
    // A chord was written at `index`, or changed there: it sounds, then `chosen` is chosen.
    void written(int index, int chosen);
    // What went wrong with a chord typed or pasted; the empty text once it no longer applies.
    void message(const QString& text);

private:
    // One step of the undo stack: the progression becomes `after`, with `cursor` chosen.
    void change(const QString& what, theory::LeadSheet after, std::optional<int> cursor,
                bool by_hand = true);
    void apply(const theory::LeadSheet& sheet, std::optional<int> cursor);
    void show_menu(const QPoint& at);
    void on_typed(int index, const QString& text);
    [[nodiscard]] theory::LeadSheet keyed() const;
    [[nodiscard]] std::optional<int> target() const;

    ProgressionLine* line_;
    std::function<std::string()> chosen_key_;
    theory::LeadSheet sheet_;
    unsigned version_ = 0;
    std::optional<int> menu_target_;
};

}  // namespace ui
