#include "ui/chords/progression_line.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace ui {

ProgressionLine::ProgressionLine(QWidget* parent) : ArrowLine(parent) {
    show_end_place();
    setFocusPolicy(Qt::StrongFocus);
}

void ProgressionLine::set_progression(const QString& text) {
    set_text(text);
    const bool was_chosen = selected_.has_value();
    selected_.reset();
    describe_selection();
    if (was_chosen) {
        emit selected_changed(selected_);
    }
}

void ProgressionLine::set_selected(std::optional<int> index) {
    if (index) {
        index = std::clamp(*index, 0, chord_count());
    }
    if (index != selected_) {
        update_selected();
        selected_ = index;
        describe_selection();
        update_selected();
        emit selected_changed(selected_);
    }
}

// The chosen place's underline, drawn or taken away.
void ProgressionLine::update_selected() {
    if (selected_) {
        update(chord_rect(*selected_).toAlignedRect());
    }
}

void ProgressionLine::describe_selection() {
    if (!selected_) {
        setAccessibleDescription({});
    } else if (*selected_ < chord_count()) {
        setAccessibleDescription(
            QStringLiteral("選択中のコード: %1").arg(items().value(*selected_)));
    } else {
        setAccessibleDescription(QStringLiteral("選択中: 末尾（ここにコードを追加）"));
    }
}

void ProgressionLine::paintEvent(QPaintEvent* event) {
    ArrowLine::paintEvent(event);
    if (selected_ && hasFocus()) {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRectF place = chord_rect(*selected_);
        const qreal under = place.bottom() - 1;
        painter.drawLine(QPointF(place.left(), under), QPointF(place.right(), under));
    }
}

void ProgressionLine::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        ArrowLine::mousePressEvent(event);
        return;
    }
    if (const std::optional<int> chord = chord_at(event->position())) {
        set_selected(chord);
        emit chord_chosen(*chord);
    } else if (chord_rect(chord_count()).contains(event->position())) {
        set_selected(chord_count());  // the place after the last chord: written next
    }
}

void ProgressionLine::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        ArrowLine::mouseDoubleClickEvent(event);
        return;
    }
    if (const std::optional<int> chord = chord_at(event->position())) {
        set_selected(chord);
        emit edit_requested(*chord, {});
    } else if (chord_rect(chord_count()).contains(event->position())) {
        set_selected(chord_count());
        emit edit_requested(chord_count(), {});
    }
}

void ProgressionLine::keyPressEvent(QKeyEvent* event) {
    const int count = chord_count();
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_7 && event->modifiers() == Qt::NoModifier) {
        emit degree_chosen(key - Qt::Key_1);
        return;
    }
    const int place = selected_.value_or(count);
    if (key == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        set_selected(place);
        emit edit_requested(place, {});
        return;
    }
    // A letter at the empty place begins a chord there.
    const QString typed = event->text();
    if (place == count && typed.size() == 1 && typed.front().isLetter() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        set_selected(place);
        emit edit_requested(place, typed);
        return;
    }
    switch (key) {
        case Qt::Key_Left:
            set_selected(selected_ ? std::max(*selected_ - 1, 0) : std::max(count - 1, 0));
            break;
        case Qt::Key_Right:
            set_selected(selected_ ? std::min(*selected_ + 1, count) : 0);
            break;
        case Qt::Key_Home:
            set_selected(0);
            break;
        case Qt::Key_End:
            set_selected(count);
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (count == 0) {
                break;
            }
            if (!selected_) {
                set_selected(0);
            }
            if (*selected_ < count) {
                emit chord_chosen(*selected_);
            }
            break;
        case Qt::Key_Delete:
            if (selected_ && *selected_ < count) {
                emit remove_requested(*selected_);
            }
            break;
        case Qt::Key_Backspace:
            if (selected_ && *selected_ > 0) {
                emit remove_requested(*selected_ - 1);
            }
            break;
        default:
            ArrowLine::keyPressEvent(event);
    }
}

void ProgressionLine::focusInEvent(QFocusEvent* event) {
    ArrowLine::focusInEvent(event);
    update_selected();
}

void ProgressionLine::focusOutEvent(QFocusEvent* event) {
    ArrowLine::focusOutEvent(event);
    update_selected();
}

}  // namespace ui
