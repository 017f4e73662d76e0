#pragma once

#include <QAction>
#include <QObject>
#include <QUndoStack>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "theory/lead_sheet.h"
#include "ui/chords/progression_line.h"

namespace ui {

inline const QString UNDO_TEXT = QStringLiteral("元に戻す");
inline const QString REDO_TEXT = QStringLiteral("やり直す");
inline const QString REMOVE_TEXT = QStringLiteral("削除");
inline const QString TRANSPOSE_DOWN_TEXT = QStringLiteral("半音下げ");
inline const QString TRANSPOSE_UP_TEXT = QStringLiteral("半音上げ");

// The progression being written and its history: it owns the sheet and the undo stack, and every
// generation, edit and transposition goes through it as one step that Ctrl+Z undoes and
// Ctrl+Shift+Z or Ctrl+Y redo, wherever the focus is on `page`. It edits at the place chosen in
// the line, and offers the line's context menu. It shows nothing itself: whoever shows the
// progression is told of each change.
class ProgressionEditor : public QObject {
    Q_OBJECT

public:
    // `chosen_key` is the key written in before the progression has one of its own.
    ProgressionEditor(ProgressionLine* line, std::function<std::string()> chosen_key,
                      QWidget* page);

    // The progression as written; its key empty until generated, written or transposed.
    [[nodiscard]] const theory::LeadSheet& sheet() const { return sheet_; }
    // Counts every change, undo and redo included.
    [[nodiscard]] unsigned version() const { return version_; }
    // The progression's key, or before it has one, the chosen key.
    [[nodiscard]] std::string key() const;

    // A generated progression replaces the line, nothing chosen.
    void generate(theory::LeadSheet sheet);
    // Writes `chord` at the chosen place (after the last chord when none is chosen) and chooses
    // the next place. The place written, or nothing (and a beep) when the line is full.
    std::optional<int> write_chord(std::string_view chord);
    // Removes chord `index`; the chord after it (or the place after the last) is chosen.
    void remove_chord(int index);
    // Moves the progression and its key by `semitones`.
    void transpose(int semitones);

    QUndoStack* undo_stack;
    QAction* undo_action;
    QAction* redo_action;
    QAction* transpose_down_action;
    QAction* transpose_up_action;
    // The line's menu: removes the chord under the pointer, or the chosen one.
    QAction* remove_action;

signals:
    // The sheet has changed: show it with `cursor` chosen.
    void changed(std::optional<int> cursor);

private:
    // One step of the undo stack: the progression becomes `after`, with `cursor` chosen.
    void change(const QString& what, theory::LeadSheet after, std::optional<int> cursor);
    void apply(const theory::LeadSheet& sheet, std::optional<int> cursor);
    void show_menu(const QPoint& at);

    ProgressionLine* line_;
    std::function<std::string()> chosen_key_;
    theory::LeadSheet sheet_;
    unsigned version_ = 0;
    std::optional<int> menu_target_;
};

}  // namespace ui
