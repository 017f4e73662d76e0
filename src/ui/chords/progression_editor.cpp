#include "ui/chords/progression_editor.h"

#include <QApplication>
#include <QMenu>
#include <QUndoCommand>

namespace ui {
namespace {

// One change of the progression: what it was and what it becomes, each with the place chosen
// in the line, applied through `apply`.
class SheetChange final : public QUndoCommand {
public:
    using Apply = std::function<void(const theory::LeadSheet&, std::optional<int> cursor)>;
    struct State {
        theory::LeadSheet sheet;
        std::optional<int> cursor;
    };

    SheetChange(const QString& what, State before, State after, Apply apply)
        : QUndoCommand(what),
          before_(std::move(before)),
          after_(std::move(after)),
          apply_(std::move(apply)) {}

    void undo() override { apply_(before_.sheet, before_.cursor); }
    void redo() override { apply_(after_.sheet, after_.cursor); }

private:
    State before_;
    State after_;
    Apply apply_;
};

}  // namespace

ProgressionEditor::ProgressionEditor(ProgressionLine* line, std::function<std::string()> chosen_key,
                                     QWidget* page)
    : QObject(page),
      undo_stack(new QUndoStack(this)),
      line_(line),
      chosen_key_(std::move(chosen_key)) {
    // Anywhere on the page; a text field keeps its own undo of typing.
    const auto page_action = [page](const QString& text, const QList<QKeySequence>& keys) {
        auto* action = new QAction(text, page);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        page->addAction(action);
        return action;
    };
    undo_action = page_action(UNDO_TEXT, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    redo_action = page_action(REDO_TEXT, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                          QKeySequence(Qt::CTRL | Qt::Key_Y)});
    undo_action->setEnabled(false);
    redo_action->setEnabled(false);
    connect(undo_action, &QAction::triggered, undo_stack, &QUndoStack::undo);
    connect(redo_action, &QAction::triggered, undo_stack, &QUndoStack::redo);
    connect(undo_stack, &QUndoStack::canUndoChanged, undo_action, &QAction::setEnabled);
    connect(undo_stack, &QUndoStack::canRedoChanged, redo_action, &QAction::setEnabled);
    transpose_down_action =
        page_action(TRANSPOSE_DOWN_TEXT, {QKeySequence(Qt::CTRL | Qt::Key_Down)});
    transpose_up_action = page_action(TRANSPOSE_UP_TEXT, {QKeySequence(Qt::CTRL | Qt::Key_Up)});
    connect(transpose_down_action, &QAction::triggered, this, [this] { transpose(-1); });
    connect(transpose_up_action, &QAction::triggered, this, [this] { transpose(1); });

    remove_action = new QAction(REMOVE_TEXT, this);
    connect(remove_action, &QAction::triggered, this, [this] {
        if (menu_target_) {
            remove_chord(*menu_target_);
        }
    });
    connect(line_, &ProgressionLine::remove_requested, this, &ProgressionEditor::remove_chord);
    line_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(line_, &ProgressionLine::customContextMenuRequested, this,
            &ProgressionEditor::show_menu);
}

std::string ProgressionEditor::key() const {
    return sheet_.key.empty() ? chosen_key_() : sheet_.key;
}

void ProgressionEditor::generate(theory::LeadSheet sheet) {
    change(QStringLiteral("コード進行生成"), std::move(sheet), std::nullopt);
}

std::optional<int> ProgressionEditor::write_chord(std::string_view chord) {
    const int at = line_->selected().value_or(line_->chord_count());
    theory::LeadSheet before = sheet_;
    before.key = key();  // written from nothing, in the key chosen
    std::optional<theory::LeadSheet> after =
        theory::write_chord(std::move(before), static_cast<std::size_t>(at), chord);
    if (!after) {
        QApplication::beep();  // the line holds all the chords it can
        return std::nullopt;
    }
    if (*after == sheet_) {
        line_->set_selected(at + 1);  // the chord that was there: nothing to undo, but moved on
    } else {
        change(QStringLiteral("コードの書き込み"), std::move(*after), at + 1);
    }
    return at;
}

void ProgressionEditor::remove_chord(int index) {
    if (index < 0 || index >= line_->chord_count()) {
        return;
    }
    change(QStringLiteral("コードの削除"),
           theory::remove_chord(sheet_, static_cast<std::size_t>(index)), index);
}

void ProgressionEditor::transpose(int semitones) {
    theory::LeadSheet before = sheet_;
    before.key = key();
    change(QStringLiteral("移調"), theory::transpose(before, semitones), line_->selected());
}

void ProgressionEditor::change(const QString& what, theory::LeadSheet after,
                               std::optional<int> cursor) {
    undo_stack->push(new SheetChange(what, {sheet_, line_->selected()}, {std::move(after), cursor},
                                     [this](const theory::LeadSheet& sheet,
                                            std::optional<int> chosen) { apply(sheet, chosen); }));
}

void ProgressionEditor::apply(const theory::LeadSheet& sheet, std::optional<int> cursor) {
    sheet_ = sheet;
    ++version_;
    emit changed(cursor);
}

void ProgressionEditor::show_menu(const QPoint& at) {
    const std::optional<int> chord = line_->chord_at(at);
    menu_target_ = chord ? chord : line_->selected();
    remove_action->setEnabled(menu_target_ && *menu_target_ < line_->chord_count());
    QMenu menu(line_);
    menu.addAction(remove_action);
    menu.addSeparator();
    menu.addAction(undo_action);
    menu.addAction(redo_action);
    menu.exec(line_->mapToGlobal(at));
}

}  // namespace ui
