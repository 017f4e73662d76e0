/*
 * Edits one place of a line in a field laid over it, with place_ holding the place while the field
 * is open. open() sets it, Enter emits submitted() and leaves the field open, and close_entry()
 * clears it and emits closed(). refuse() marks the text until the next edit.
 */
#include "ui/chords/chord_entry.h"

#include <QKeyEvent>

namespace ui {

ChordEntry::ChordEntry(QWidget* line) : QLineEdit(line) {
    setAccessibleName(QStringLiteral("コードを入力"));
    // Longer than any symbol of the vocabulary over a bass, "Bbmaj7#11/Gb".
    setMaxLength(64);
    hide();
    // textEdited comes from the user's edits and not from setText(), so open() clears the mark
    // itself.
    connect(this, &QLineEdit::textEdited, this, [this] { set_marked(false); });
}

void ChordEntry::open(int index, const QRectF& rect, const QString& text, bool begun) {
    place_ = index;
    set_marked(false);
    setText(text);
    const int width = std::max(static_cast<int>(rect.width()) + 24, 96);
    const QWidget* line = parentWidget();
    const int left = std::clamp(static_cast<int>(rect.center().x()) - width / 2, 0,
                                std::max(line->width() - width, 0));
    const int height = std::max(static_cast<int>(rect.height()), sizeHint().height());
    setGeometry(left, static_cast<int>(rect.center().y()) - height / 2, width, height);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    if (begun) {
        deselect();
        end(false);
    } else {
        selectAll();
    }
}

void ChordEntry::close_entry() {
    if (!place_) {
        return;
    }
    // Cleared before the focus moves and the field hides, so a focus-out event on the way finds it
    // closed and closed() is emitted once.
    place_.reset();
    set_marked(false);
    if (hasFocus()) {
        parentWidget()->setFocus(Qt::OtherFocusReason);  // back to the line, not the next widget
    }
    hide();
    emit closed();
}

void ChordEntry::refuse(const QString& reason) {
    set_marked(true);
    setAccessibleDescription(reason);
}

void ChordEntry::set_marked(bool marked) {
    setStyleSheet(
        marked
            ? QStringLiteral("QLineEdit { border: 2px solid %1; }").arg(UNKNOWN_CHORD_COLOR.name())
            : QString());
    if (!marked) {
        setAccessibleDescription({});
    }
}

void ChordEntry::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (place_) {
                emit submitted(*place_, text());
            }
            return;
        case Qt::Key_Escape:
            close_entry();
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void ChordEntry::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A click elsewhere leaves the typing, as Escape does; a menu or another window does not.
    if (event->reason() == Qt::MouseFocusReason || event->reason() == Qt::TabFocusReason ||
        event->reason() == Qt::BacktabFocusReason) {
        close_entry();
    }
}

}  // namespace ui
