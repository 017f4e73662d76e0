/*
 * Edits a chord progression so that every change of it can be undone. Each operation builds a
 * whole new sheet from the current one and gives it to change(), which pushes it on the undo
 * stack; the push runs apply() at once, and undo and redo come back through apply() too. That is
 * where the current sheet is replaced and changed() tells listeners which place to choose. Places
 * count from 0, and the number of chords itself stands for the empty place after the last. Typed
 * and pasted text is read in full before anything changes, and a refusal is reported through
 * message().
 */
#include "ui/chords/progression_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QUndoCommand>

#include "theory/chord_text.h"
#include "theory/timeline.h"

namespace ui {
namespace {

// One change of the progression: what it was and what it becomes, each with the place chosen
// in the line, applied through `apply`.
class SheetChange final : public QUndoCommand {
public:
    using Apply = std::function<void(const theory::LeadSheet&, std::optional<int> cursor)>;
    // A full copy of the sheet, so undoing needs no inverse operation for each kind of edit.
    struct State {
        theory::LeadSheet sheet;
        std::optional<int> cursor;
    };

    SheetChange(const QString& what, State before, State after, Apply apply, bool by_hand)
        : QUndoCommand(what),
          before_(std::move(before)),
          after_(std::move(after)),
          apply_(std::move(apply)),
          by_hand_(by_hand) {}

    void undo() override { apply_(before_.sheet, before_.cursor); }
    // QUndoStack::push() calls this as well, so the first application of a change takes the same
    // path as a later redo.
    void redo() override { apply_(after_.sheet, after_.cursor); }
    // Written by the user, not generated nor read from a file.
    [[nodiscard]] bool by_hand() const { return by_hand_; }

private:
    State before_;
    State after_;
    Apply apply_;
    bool by_hand_;
};

// Makes typed text fit for a one-line message: characters that cannot be printed, such as a line
// break, become the replacement character, and an ellipsis marks a cut. A text of 40 characters
// shows its first 32 and the ellipsis; one of exactly 32 shows whole.
QString shortened(const QString& text) {
    constexpr int MOST_SHOWN = 32;
    QString shown;
    for (const QChar c : text.left(MOST_SHOWN)) {
        shown += c.isPrint() ? c : QChar(QChar::ReplacementCharacter);
    }
    return text.size() > MOST_SHOWN ? shown + QStringLiteral("…") : shown;
}

// The chord with another quality, read by the vocabulary: an inversion stays the inversion it
// was where the new chord has it, a bass off the chord stays, and a dominant of another degree
// stays one only as a major triad or a dominant seventh.
theory::SheetChord with_quality(const theory::SheetChord& chord, std::string_view quality) {
    // Taken from the old chord, before its quality changes, because the same bass may be another
    // inversion, or none, of the new chord.
    const std::optional<std::size_t> inversion = theory::inversion_of(chord);
    theory::SheetChord changed = chord;
    changed.quality = std::string(quality);
    changed.reading = theory::Reading::vocabulary;
    if (!(quality.empty() || quality == "7")) {
        changed.leads_to.reset();
    }
    if (inversion) {
        // The old bass is dropped first so that the inversion is worked out from the plain new
        // chord. Inversions count from 0: going from a seventh chord in inversion 3 to a triad
        // that has only 0, 1 and 2 gives 0, the root position.
        changed = theory::inverted(theory::with_bass(changed, std::nullopt),
                                   *inversion < theory::inversion_count(changed) ? *inversion : 0);
    }
    return changed;
}

}  // namespace

QString unknown_chord_text(const QString& typed) {
    return QStringLiteral("不明なコード: %1").arg(shortened(typed));
}

QString too_many_chords_text() {
    return QStringLiteral("コードは%1個までです。").arg(theory::MAX_CHORDS);
}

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
        // The shortcut works while the page or a widget inside it has the focus, and stays out of
        // the way on other pages.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        page->addAction(action);
        return action;
    };
    undo_action = page_action(UNDO_TEXT, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    redo_action = page_action(REDO_TEXT, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                          QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The stack reports only changes of its state, so the state of the empty stack has to be set
    // by hand.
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

    // On the line alone: a text field keeps its own copy and paste.
    const auto line_action = [this](const QString& text, QKeySequence::StandardKey keys) {
        auto* action = new QAction(text, line_);
        action->setShortcuts(keys);
        // Only while the line itself has the focus, so the field for typing a chord is not robbed
        // of these keys.
        action->setShortcutContext(Qt::WidgetShortcut);
        line_->addAction(action);
        return action;
    };
    copy_action = line_action(COPY_TEXT, QKeySequence::Copy);
    cut_action = line_action(CUT_TEXT, QKeySequence::Cut);
    paste_action = line_action(PASTE_TEXT, QKeySequence::Paste);
    connect(copy_action, &QAction::triggered, this, &ProgressionEditor::copy);
    connect(cut_action, &QAction::triggered, this, &ProgressionEditor::cut);
    connect(paste_action, &QAction::triggered, this,
            [this] { paste(QGuiApplication::clipboard()->text()); });
    remove_action = new QAction(REMOVE_TEXT, this);
    connect(remove_action, &QAction::triggered, this, [this] {
        // The target can be the empty place after the last chord; remove_chord() ignores that
        // index.
        if (const std::optional<int> chord = target()) {
            remove_chord(*chord);
        }
    });
    type_action = new QAction(TYPE_TEXT, this);
    connect(type_action, &QAction::triggered, this, [this] {
        const int place = target().value_or(line_->chord_count());
        type_at(place);
    });
    connect(line_, &ProgressionLine::remove_requested, this, &ProgressionEditor::remove_chord);
    connect(line_, &ProgressionLine::length_requested, this, &ProgressionEditor::step_length);
    entry = new ChordEntry(line_);
    connect(line_, &ProgressionLine::edit_requested, this, &ProgressionEditor::type_at);
    connect(entry, &ChordEntry::submitted, this, &ProgressionEditor::on_typed);
    // However the field closes, the message about what was refused in it goes too.
    connect(entry, &ChordEntry::closed, this, [this] { emit message({}); });
    line_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(line_, &ProgressionLine::customContextMenuRequested, this,
            &ProgressionEditor::show_menu);
}

// The sheet's own key wins, and the chooser counts only while the sheet has none. With the chooser
// at G, the first chord written stores G through keyed(); moving the chooser afterwards leaves the
// progression in G. Undoing back to the sheet without a key makes the chooser count again.
std::string ProgressionEditor::key() const {
    return sheet_.key.empty() ? chosen_key_() : sheet_.key;
}

void ProgressionEditor::generate(theory::LeadSheet sheet) {
    // The change is applied before this call returns, so listeners get changed() first and
    // generated() after it. No place is chosen, and the step is marked as not written by hand.
    change(QStringLiteral("コード進行生成"), std::move(sheet), std::nullopt, false);
    emit generated();
}

void ProgressionEditor::open(theory::LeadSheet sheet) {
    change(QStringLiteral("開く"), std::move(sheet), std::nullopt, false);
}

theory::LeadSheet ProgressionEditor::keyed() const {
    theory::LeadSheet sheet = sheet_;
    sheet.key = key();  // written from nothing, in the key chosen
    return sheet;
}

// The place an action works on: the one the context menu was opened for while it is open,
// otherwise the one chosen in the line. It may be the empty place after the last chord, so callers
// check it against chord_count(). The test is whether there is a value, so chord 0 counts.
std::optional<int> ProgressionEditor::target() const {
    return menu_target_ ? menu_target_ : line_->selected();
}

// Replaces the chosen chord or, at the empty place, adds one, then chooses the next place. With
// four chords and none chosen, the new one goes to 4 and place 5 is chosen, the empty one again.
// Returns where it was written, or nothing when the line is full.
std::optional<int> ProgressionEditor::write_chord(const theory::SheetChord& chord) {
    const int at = line_->selected().value_or(line_->chord_count());
    std::optional<theory::LeadSheet> after =
        theory::write_chord(keyed(), static_cast<std::size_t>(at), chord);
    if (!after) {
        QApplication::beep();  // the line holds all the chords it can
        return std::nullopt;
    }
    if (*after == sheet_) {
        line_->set_selected(at + 1);  // the chord that was there: nothing to undo, but moved on
    } else {
        change(QStringLiteral("コードの書き込み"), std::move(*after), at + 1);
    }
    // Sent even when the same chord was written again, and after the new place is chosen.
    emit written(at, at + 1);
    return at;
}

// Unlike write_chord(), keeps the same chord chosen. written() is sent even if the sheet stays as
// it was, so listeners still hear of the choice.
void ProgressionEditor::change_chord(int index, const theory::SheetChord& chord) {
    if (index < 0 || index >= line_->chord_count()) {
        return;
    }
    std::optional<theory::LeadSheet> after =
        theory::write_chord(keyed(), static_cast<std::size_t>(index), chord);
    if (after && *after != sheet_) {
        change(QStringLiteral("コードの変更"), std::move(*after), index);
    }
    emit written(index, index);
}

void ProgressionEditor::remove_chord(int index) {
    if (index < 0 || index >= line_->chord_count()) {
        return;
    }
    // The index stays chosen: removing chord 1 of three leaves the chord that followed it chosen,
    // and removing the last leaves the empty place.
    change(QStringLiteral("コードの削除"),
           theory::remove_chord(sheet_, static_cast<std::size_t>(index)), index);
}

void ProgressionEditor::set_length(int index, int half_beats) {
    // The range is tested first because the second test indexes the sheet. An unchanged length
    // stops here, so it leaves no step that undoes nothing.
    if (index < 0 || index >= line_->chord_count() ||
        sheet_.chords[static_cast<std::size_t>(index)].half_beats == half_beats) {
        return;
    }
    change(QStringLiteral("長さの変更"),
           theory::with_length(sheet_, static_cast<std::size_t>(index), half_beats), index);
}

void ProgressionEditor::step_length(int index, bool longer) {
    if (index >= 0 && index < line_->chord_count()) {
        // When next_length() gives back the same length, set_length() drops it and no undo step is
        // made.
        set_length(index, theory::next_length(
                              sheet_.chords[static_cast<std::size_t>(index)].half_beats, longer));
    }
}

void ProgressionEditor::transpose(int semitones) {
    // Works on keyed() so that there is a key to move even before the first chord is written. Each
    // call is an undo step of its own.
    change(QStringLiteral("移調"), theory::transpose(keyed(), semitones), line_->selected());
}

// Copies the whole progression whatever is chosen, as symbols with spaces between them, such as "C
// Am F G"; cut() takes a single chord.
void ProgressionEditor::copy() const {
    if (sheet_.chords.empty()) {
        return;  // nothing to copy: the clipboard keeps what it holds
    }
    QStringList symbols;
    for (const std::string& symbol : theory::symbols(sheet_.chords)) {
        symbols << QString::fromStdString(symbol);
    }
    QGuiApplication::clipboard()->setText(symbols.join(QLatin1Char(' ')));
}

void ProgressionEditor::cut() {
    const std::optional<int> chord = target();
    if (!chord || *chord >= line_->chord_count()) {
        return;
    }
    // The symbol is copied before the removal, which replaces the sheet it is read from.
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(theory::symbol(sheet_.chords[static_cast<std::size_t>(*chord)])));
    remove_chord(*chord);
}

// Inserts the chords before the target, or at the end, without overwriting. It is all or nothing:
// one unknown chord, or more chords than fit, leaves the line as it was. Returns true only when
// chords went in.
bool ProgressionEditor::paste(const QString& text) {
    // Unsigned, so this relies on the line never holding more than MAX_CHORDS.
    const std::size_t room = theory::MAX_CHORDS - sheet_.chords.size();
    // A text longer than any line could hold is refused before it is read.
    const bool too_long = static_cast<std::size_t>(text.size()) > theory::MOST_CHORD_TEXT_BYTES;
    // A QString's size counts UTF-16 units, and each gives at least one byte of UTF-8, so a size
    // over the byte limit is certainly too long. The result made here sends it through the same
    // refusal as a text with too many chords.
    const theory::ChordText read = too_long ? theory::ChordText{{}, std::nullopt, true}
                                            : theory::read_chord_text(text.toStdString(), room);
    if (read.too_long) {
        emit message(too_many_chords_text());
        return false;
    }
    if (read.unknown) {
        emit message(unknown_chord_text(QString::fromStdString(*read.unknown)));
        return false;
    }
    emit message({});
    if (read.chords.empty()) {
        return false;
    }
    const int at = target().value_or(line_->chord_count());
    std::optional<theory::LeadSheet> after =
        theory::insert_chords(keyed(), static_cast<std::size_t>(at), read.chords);
    if (!after) {
        return false;
    }
    // The place after the pasted chords is chosen: three chords pasted at 2 leave 5 chosen, so
    // another paste continues from there.
    change(QStringLiteral("貼り付け"), std::move(*after),
           at + static_cast<int>(read.chords.size()));
    return true;
}

// Opens the typing field over a chord or over the empty place, hence an index equal to
// chord_count() is allowed. Text already begun replaces the chord's symbol in the field; without
// it the field starts with the symbol.
void ProgressionEditor::type_at(int index, const QString& begun) {
    if (index < 0 || index > line_->chord_count()) {
        return;
    }
    line_->set_selected(index);
    QString text = begun;
    if (begun.isEmpty() && index < line_->chord_count()) {
        // Enter on it unchanged keeps the chord as it sounds: the generator's Dm9 shows as D9.
        text = QString::fromStdString(
            theory::symbol(theory::as_typed(sheet_.chords[static_cast<std::size_t>(index)])));
    }
    entry->open(index, line_->chord_rect(index), text, !begun.isEmpty());
}

void ProgressionEditor::on_typed(int index, const QString& text) {
    if (text.trimmed().isEmpty()) {
        entry->close_entry();  // nothing typed: nothing to write
        return;
    }
    const std::optional<theory::SheetChord> chord = theory::read_chord(text.toStdString());
    // True only at the empty place of a full line, so a chord within a full line can still be
    // retyped. This reason is given before that of an unknown chord.
    const bool full = index >= static_cast<int>(theory::MAX_CHORDS);
    if (!chord || full) {
        const QString reason = full ? too_many_chords_text() : unknown_chord_text(text.trimmed());
        entry->refuse(reason);
        emit message(reason);
        return;
    }
    // The focus goes to the line before the field closes, so that the keyboard goes on working
    // there.
    line_->setFocus(Qt::OtherFocusReason);
    entry->close_entry();
    // write_chord() takes its place from the line's selection, so the field's index has to be
    // chosen first.
    line_->set_selected(index);
    write_chord(*chord);
}

void ProgressionEditor::change(const QString& what, theory::LeadSheet after,
                               std::optional<int> cursor, bool by_hand) {
    // The state before is read from the sheet and the line as they are now, so the change must not
    // have been applied yet. push() takes ownership of the command, applies it, and drops any
    // undone steps that could still have been redone.
    undo_stack->push(new SheetChange(
        what, {sheet_, line_->selected()}, {std::move(after), cursor},
        [this](const theory::LeadSheet& sheet, std::optional<int> chosen) { apply(sheet, chosen); },
        by_hand));
}

// Tells whether the last applied step was made by hand. The stack's index is the number of steps
// applied, so that step is at index - 1, and at 0 there is none. After generating and then writing
// a chord this is true; one undo makes it false.
bool ProgressionEditor::hand_written() const {
    const int step = undo_stack->index();
    const auto* last =
        step > 0 ? dynamic_cast<const SheetChange*>(undo_stack->command(step - 1)) : nullptr;
    return last != nullptr && last->by_hand();
}

void ProgressionEditor::apply(const theory::LeadSheet& sheet, std::optional<int> cursor) {
    // A field left open over a line that has changed under it (a palette click, an undo) would
    // type over another chord.
    entry->close_entry();
    emit message({});  // what was refused before no longer applies
    sheet_ = sheet;
    // Only goes up, so a sheet brought back by undo counts as a new version too.
    ++version_;
    // Last, so that listeners who read the sheet find the new one. The line is not touched here;
    // the place to choose travels with the signal.
    emit changed(cursor);
}

void ProgressionEditor::show_menu(const QPoint& at) {
    // The chord under the pointer, or the empty place after the last; elsewhere, the chosen one.
    const std::optional<int> under = line_->chord_at(at);
    const bool at_end = line_->chord_rect(line_->chord_count()).contains(at);
    // Kept in a member because the shared actions, such as cut and paste, ask target() when they
    // are triggered.
    menu_target_ = under    ? under
                   : at_end ? std::optional<int>(line_->chord_count())
                            : line_->selected();
    const bool on_chord = menu_target_ && *menu_target_ < line_->chord_count();
    remove_action->setEnabled(on_chord);
    cut_action->setEnabled(on_chord);
    copy_action->setEnabled(!sheet_.chords.empty());
    QMenu menu(line_);
    menu.addAction(type_action);
    if (on_chord) {
        const int index = *menu_target_;
        const theory::SheetChord chord = sheet_.chords[static_cast<std::size_t>(index)];
        QMenu* qualities = menu.addMenu(QUALITY_MENU_TEXT);
        for (std::string_view quality : MENU_QUALITIES) {
            // Worked out in advance, so the entry shows the very symbol that choosing it will
            // write.
            const theory::SheetChord changed = with_quality(chord, quality);
            QAction* action = qualities->addAction(QString::fromStdString(theory::symbol(changed)));
            action->setCheckable(true);
            action->setChecked(theory::sounding_quality(chord).suffix == quality);
            connect(action, &QAction::triggered, this,
                    [this, index, changed] { change_chord(index, changed); });
        }
        QMenu* inversions = menu.addMenu(INVERSION_MENU_TEXT);
        const std::optional<std::size_t> current = theory::inversion_of(chord);
        for (std::size_t k = 0; k < theory::inversion_count(chord); ++k) {
            const theory::SheetChord changed = theory::inverted(chord, k);
            QAction* action = inversions->addAction(QStringLiteral("%1 (%2)").arg(
                INVERSION_TEXTS[k], QString::fromStdString(theory::symbol(changed))));
            action->setCheckable(true);
            // When the bass is not a note of the chord there is no current inversion, and no entry
            // is checked.
            action->setChecked(current == k);
            connect(action, &QAction::triggered, this,
                    [this, index, changed] { change_chord(index, changed); });
        }
        QMenu* lengths = menu.addMenu(LENGTH_MENU_TEXT);
        for (int half_beats : theory::HALF_BEAT_LENGTHS) {
            QAction* action = lengths->addAction(length_text(half_beats));
            action->setCheckable(true);
            action->setChecked(chord.half_beats == half_beats);
            connect(action, &QAction::triggered, this,
                    [this, index, half_beats] { set_length(index, half_beats); });
        }
    }
    menu.addSeparator();
    menu.addAction(cut_action);
    menu.addAction(copy_action);
    menu.addAction(paste_action);
    menu.addAction(remove_action);
    menu.addSeparator();
    menu.addAction(undo_action);
    menu.addAction(redo_action);
    if (!file_actions.isEmpty()) {
        menu.addSeparator();
        menu.addMenu(FILE_MENU_TEXT)->addActions(file_actions);
    }
    // exec() returns only once the menu has closed, after the chosen action has run, so the target
    // can be cleared next.
    menu.exec(line_->mapToGlobal(at));
    menu_target_.reset();
    // These actions also serve the keyboard, where a disabled one would ignore its shortcut until
    // the next menu. cut() and copy() check for themselves whether there is anything to take. The
    // remove action has no shortcut and is set afresh each time the menu opens.
    cut_action->setEnabled(true);
    copy_action->setEnabled(true);
}

}  // namespace ui
