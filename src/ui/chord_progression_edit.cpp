// Writing the progression: the palette, editing at the line's chosen place, transposing, and the
// undo stack every change goes through.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QUndoCommand>

#include "theory/numeral.h"
#include "ui/chord_progression_tab.h"

namespace ui {
namespace {

// One change of the progression: what it was and what it becomes, each with the place chosen
// in the line, applied through `show`.
class SheetChange final : public QUndoCommand {
public:
    using Show = std::function<void(const theory::LeadSheet&, std::optional<int> cursor)>;
    // Holds the whole sheet, not a difference, so either direction is a plain replacement that
    // needs nothing from the steps around it.
    struct State {
        theory::LeadSheet sheet;
        std::optional<int> cursor;
    };

    SheetChange(const QString& what, State before, State after, Show show)
        : QUndoCommand(what),
          before_(std::move(before)),
          after_(std::move(after)),
          show_(std::move(show)) {}

    void undo() override { show_(before_.sheet, before_.cursor); }
    void redo() override { show_(after_.sheet, after_.cursor); }

private:
    State before_;
    State after_;
    Show show_;
};

// Puts ARROW between the texts only, so one chord gives its text alone and no chords give an empty
// string.
QString joined(const theory::ChordList& chords,
               const std::function<QString(const std::string&)>& text) {
    QStringList parts;
    for (const std::string& chord : chords) {
        parts << text(chord);
    }
    return parts.join(ARROW);
}

}  // namespace

void ChordProgressionTab::create_editing() {
    undo_stack = new QUndoStack(this);
    // Anywhere on the page; a text field keeps its own undo of typing.
    const auto tab_action = [this](const QString& text, const QList<QKeySequence>& keys) {
        auto* action = new QAction(text, this);
        action->setShortcuts(keys);
        // The shortcut works while the focus is on the tab or one of its children, which requires
        // the action to be added to the tab itself, as the next line does.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    QAction* undo = tab_action(QStringLiteral("元に戻す"), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    QAction* redo = tab_action(
        QStringLiteral("やり直す"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The stack signals only changes of these states, so the empty stack's state has to be set by
    // hand first.
    undo->setEnabled(false);
    redo->setEnabled(false);
    connect(undo, &QAction::triggered, undo_stack, &QUndoStack::undo);
    connect(redo, &QAction::triggered, undo_stack, &QUndoStack::redo);
    connect(undo_stack, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(undo_stack, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    QAction* lower = tab_action(TRANSPOSE_DOWN_TEXT, {QKeySequence(Qt::CTRL | Qt::Key_Down)});
    QAction* higher = tab_action(TRANSPOSE_UP_TEXT, {QKeySequence(Qt::CTRL | Qt::Key_Up)});
    connect(lower, &QAction::triggered, this, [this] { transpose(-1); });
    connect(higher, &QAction::triggered, this, [this] { transpose(1); });
    connect(down_button, &QPushButton::clicked, this, [this] { transpose(-1); });
    connect(up_button, &QPushButton::clicked, this, [this] { transpose(1); });

    connect(palette, &ChordPalette::chord_chosen, this, &ChordProgressionTab::write_chord);
    connect(result_var, &ProgressionLine::degree_chosen, palette, &ChordPalette::choose);
    connect(result_var, &ProgressionLine::remove_requested, this,
            &ChordProgressionTab::remove_chord);
    result_var->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(result_var, &ProgressionLine::customContextMenuRequested, this,
            &ChordProgressionTab::show_line_menu);
    connect(key_var, &QComboBox::currentTextChanged, this, [this] {
        palette->set_key(progression_key());  // only while no progression has a key
        key_label->setText(
            QStringLiteral("キー: %1").arg(QString::fromStdString(progression_key())));
    });
    // A change of voicing hands playback the same chords under the same version_. The sheet itself
    // is untouched, so this is no step on the undo stack.
    connect(voicing_var, &QComboBox::currentIndexChanged, this, [this] {
        score_.set({sheet_.chords, voicing(), version_});
    });
}

std::string ChordProgressionTab::progression_key() const {
    return sheet_.key.empty() ? key_var->currentText().toStdString() : sheet_.key;
}

// Does not assign sheet_ directly: QUndoStack::push calls redo() at once, which runs show_sheet
// with the new state. By the time this returns, sheet_ and the line already show the change. The
// state before is read here, so callers must not alter sheet_ or the chosen place first.
void ChordProgressionTab::change_sheet(const QString& what, theory::LeadSheet after,
                                       std::optional<int> cursor) {
    undo_stack->push(
        new SheetChange(what, {sheet_, result_var->selected()}, {std::move(after), cursor},
                        [this](const theory::LeadSheet& sheet, std::optional<int> chosen) {
                            show_sheet(sheet, chosen);
                        }));
}

void ChordProgressionTab::show_sheet(const theory::LeadSheet& sheet, std::optional<int> cursor) {
    // Assigned before progression_key() is called, because that reads sheet_.key; the numerals,
    // palette and label below would otherwise use the key of the previous sheet.
    sheet_ = sheet;
    ++version_;
    const std::string key = progression_key();
    result_var->set_progression(joined(
        sheet_.chords, [](const std::string& chord) { return QString::fromStdString(chord); }));
    // Follows the new text, since the cursor counts places in the new progression, not in the one
    // it replaces.
    result_var->set_selected(cursor);
    numerals_var->setText(joined(sheet_.chords, [&key](const std::string& chord) {
        return QString::fromStdString(theory::roman_numeral(chord, key));
    }));
    numerals_var->setAccessibleName(numerals_var->text());
    palette->set_key(key);
    key_label->setText(QStringLiteral("キー: %1").arg(QString::fromStdString(key)));
    score_.set({sheet_.chords, voicing(), version_});
}

void ChordProgressionTab::write_chord(const QString& chord) {
    const int count = result_var->chord_count();
    // With three chords and no place chosen, this is 3, the place after the last; the cursor then
    // moves on to 4.
    const int at = result_var->selected().value_or(count);
    theory::LeadSheet before = sheet_;
    before.key = progression_key();  // written from nothing, in the key chosen
    theory::LeadSheet after =
        theory::write_chord(before, static_cast<std::size_t>(at), chord.toStdString());
    // The key was filled in on `before` too, so a key newly taken from the combo box does not
    // count as a difference here.
    if (after == before) {
        QApplication::beep();  // the line holds all the chords it can
        return;
    }
    change_sheet(QStringLiteral("コードの書き込み"), std::move(after), at + 1);
    // Heard at once, as a clicked chord is; while the progression plays, from its next pass.
    if (!playing()) {
        play_chord(at);
        // Chosen again after play_chord, so that the next place is the one left chosen, ready for
        // another chord.
        result_var->set_selected(at + 1);
    }
}

void ChordProgressionTab::remove_chord(int index) {
    // The place after the last chord has index chord_count() and is refused too: there is nothing
    // there to remove.
    if (index < 0 || index >= result_var->chord_count()) {
        return;
    }
    // Keeping the same index as cursor chooses the chord that moves up: removing index 1 of three
    // leaves the former third at 1. Removing the last leaves the cursor on the place after the new
    // last.
    change_sheet(QStringLiteral("コードの削除"),
                 theory::remove_chord(sheet_, static_cast<std::size_t>(index)), index);
}

// Works from a copy with the key filled in, so a sheet that has no key yet is moved from the key
// chosen in the combo box. The number of chords stays the same, so the chosen place is kept.
void ChordProgressionTab::transpose(int semitones) {
    theory::LeadSheet before = sheet_;
    before.key = progression_key();
    change_sheet(QStringLiteral("移調"), theory::transpose(before, semitones),
                 result_var->selected());
}

void ChordProgressionTab::show_line_menu(const QPoint& at) {
    const std::optional<int> chord = result_var->chord_at(at);
    // The chord under the pointer wins over the chosen one; a click beside the chords falls back
    // to the chosen place.
    const std::optional<int> target = chord ? chord : result_var->selected();
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("削除"), this, [this, target] {
        if (target) {
            remove_chord(*target);
        }
    });
    // Disabled with no target, and also when the target is the place after the last chord.
    remove->setEnabled(target && *target < result_var->chord_count());
    menu.addSeparator();
    // The tab's actions also include the two transpositions, so undo and redo are picked by their
    // texts, which must match those given in create_editing. Being the same action objects, they
    // bring their enabled state and shortcuts along, and they stay with the tab when the menu
    // goes.
    for (QAction* action : actions()) {
        if (action->text() == QStringLiteral("元に戻す") ||
            action->text() == QStringLiteral("やり直す")) {
            menu.addAction(action);
        }
    }
    // Blocks until the menu closes, so the menu can live on the stack.
    menu.exec(result_var->mapToGlobal(at));
}

}  // namespace ui
