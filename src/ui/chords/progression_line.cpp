/*
 * Keeps the chosen place on a line of chords, turns clicks and keys into moves of that place or
 * into signals, and presents the chords to screen readers. A place runs from 0 to chord_count(),
 * the last being the empty one after the chords. Moves go through set_selected(), which clamps,
 * repaints and signals; set_progression() instead clears the choice itself. Requests to type,
 * lengthen or remove a chord are only emitted: the handlers here leave the chords as they are.
 */
#include "ui/chords/progression_line.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>
#include <vector>

namespace ui {

// Counts in half beats: 1 gives 「½拍」 with no leading zero, 3 gives 「1½拍」 and 4 gives 「2拍」.
QString length_text(int half_beats) {
    const QString whole = half_beats >= 2 ? QString::number(half_beats / 2) : QString();
    return whole + (half_beats % 2 != 0 ? QStringLiteral("½") : QString()) + QStringLiteral("拍");
}

namespace {

// One chord of the line as a screen reader finds it: named by its symbol, described by its length.
// It lives as long as the line's own interface and reads the line afresh each time it is asked,
// so it stays true as chords change; past the last chord it is no longer valid.
class ChordAccessible final : public QAccessibleInterface {
public:
    ChordAccessible(ProgressionLine* line, int index) : line_(line), index_(index) {}

    // Checked against the present count on each call, so chord 5 turns invalid when the line
    // shrinks to five chords and valid again when it grows.
    [[nodiscard]] bool isValid() const override {
        return !line_.isNull() && index_ < line_->chord_count();
    }
    // A chord has no QObject of its own, so LineAccessible has to register it and find it again by
    // id.
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override {
        return line_ ? line_->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* parent() const override {
        return line_ ? QAccessible::queryAccessibleInterface(line_) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return {};
        }
        switch (t) {
            case QAccessible::Name:
                return line_->chord_text(index_);
            case QAccessible::Description:
                return line_->length_of(index_);
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // chord_rect() is in the line's coordinates and a screen reader wants the screen's.
        // Rounding outwards keeps the whole symbol inside, and only the corner needs mapping.
        const QRect local = line_->chord_rect(index_).toAlignedRect();
        return {line_->mapToGlobal(local.topLeft()), local.size()};
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::StaticText; }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state;
        state.invalid = !isValid();
        state.selectable = true;
        // The validity test comes first because it also covers a line already destroyed; the empty
        // place after the last chord can be selected too, but is no chord.
        state.selected = isValid() && line_->selected() == index_;
        return state;
    }

private:
    // Turns null when the line is destroyed, which the methods above test before using it.
    QPointer<ProgressionLine> line_;
    int index_;
};

// The line as a label whose children are its chords.
class LineAccessible final : public QAccessibleWidget {
public:
    explicit LineAccessible(ProgressionLine* line)
        : QAccessibleWidget(line, QAccessible::StaticText) {}
    // The chord interfaces are registered with Qt, not owned by the vector, so they have to be
    // deleted here by id or they would outlive the line's interface.
    ~LineAccessible() override {
        for (const QAccessible::Id id : chords_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    LineAccessible(const LineAccessible&) = delete;
    LineAccessible& operator=(const LineAccessible&) = delete;

    [[nodiscard]] int childCount() const override { return line()->chord_count(); }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        // Interfaces are made on demand and in order, so that position i is always chord i: a
        // first call for chord 2 makes 0, 1 and 2. Later calls return the same ones, which keeps a
        // chord's identity stable for the screen reader.
        while (chords_.size() <= static_cast<std::size_t>(index)) {
            chords_.push_back(QAccessible::registerAccessibleInterface(
                new ChordAccessible(line(), static_cast<int>(chords_.size()))));
        }
        return QAccessible::accessibleInterface(chords_[static_cast<std::size_t>(index)]);
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < chords_.size(); ++i) {
            if (QAccessible::accessibleInterface(chords_[i]) == child) {
                // An interface made when the line was longer is still in the vector but is no
                // child now.
                return static_cast<int>(i) < childCount() ? static_cast<int>(i) : -1;
            }
        }
        return -1;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates; one that lies on no chord has no child.
        const std::optional<int> chord = line()->chord_at(line()->mapFromGlobal(QPointF(x, y)));
        return chord ? child(*chord) : nullptr;
    }

private:
    // The cast holds because the constructor takes nothing but a ProgressionLine.
    [[nodiscard]] ProgressionLine* line() const { return static_cast<ProgressionLine*>(widget()); }

    // Mutable because child() is const yet fills it. It does not shrink with the line; surplus
    // entries report themselves invalid.
    mutable std::vector<QAccessible::Id> chords_;
};

// Qt asks with the class name of the object and then of its base classes. Returning nullptr for
// other names leaves those widgets to the other factories.
QAccessibleInterface* line_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(ProgressionLine::staticMetaObject.className()) &&
        object != nullptr && object->isWidgetType()) {
        return new LineAccessible(static_cast<ProgressionLine*>(object));
    }
    return nullptr;
}

}  // namespace

ProgressionLine::ProgressionLine(QWidget* parent) : ArrowLine(parent) {
    // A static's initialiser runs once, so the factory is installed with the first line and not
    // again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(line_accessible);
        return true;
    }();
    static_cast<void>(installed);
    show_end_place();
    setFocusPolicy(Qt::StrongFocus);
}

// The choice is dropped without set_selected(), and the signal goes out last, so that listeners
// already find the new chords and lengths. Nothing is emitted when nothing was chosen.
void ProgressionLine::set_progression(const QString& text, std::vector<int> half_beats,
                                      int beats_per_bar) {
    half_beats_ = std::move(half_beats);
    beats_per_bar_ = beats_per_bar;
    // Both arguments count half beats: a bar of 4 beats is passed as 8.
    set_proportions(half_beats_, 2 * beats_per_bar_);
    set_text(text);
    const bool was_chosen = selected_.has_value();
    selected_.reset();
    describe_selection();
    if (was_chosen) {
        emit selected_changed(selected_);
    }
}

void ProgressionLine::set_beats_per_bar(int beats_per_bar) {
    beats_per_bar_ = beats_per_bar;
    set_proportions(half_beats_, 2 * beats_per_bar_);
}

// Tested against the lengths, not the chord count, since a progression may be set without lengths.
// The empty result makes describe_selection() leave out the brackets.
QString ProgressionLine::length_of(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < half_beats_.size()
               ? length_text(half_beats_[static_cast<std::size_t>(index)])
               : QString();
}

void ProgressionLine::set_selected(std::optional<int> index) {
    if (index) {
        // The upper bound is the empty place, not the last chord: with 4 chords, 9 becomes 4 and
        // -1 becomes 0.
        index = std::clamp(*index, 0, chord_count());
    }
    // Choosing the same place again emits nothing, so a listener may set the place back without
    // starting a loop.
    if (index != selected_) {
        // Called on both sides of the assignment: first to erase the underline at the old place,
        // then to draw it at the new one.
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
        const QString length = length_of(*selected_);
        setAccessibleDescription(
            QStringLiteral("選択中のコード: %1").arg(items().value(*selected_)) +
            (length.isEmpty() ? QString() : QStringLiteral("（%1）").arg(length)));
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
        // One pixel up keeps the underline inside the rectangle that update_selected() repaints,
        // so that it is erased when the choice moves.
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
        // Emitted even when the chord was already chosen, unlike selected_changed.
        emit chord_chosen(*chord);
    } else if (chord_rect(chord_count()).contains(event->position())) {
        set_selected(chord_count());  // the place after the last chord: written next
    }
}

// Qt delivers an ordinary press before the double click, so chord_chosen has already been emitted
// once; the second click only asks for typing.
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
    // Key_1 gives degree 0 and Key_7 gives 6. Digits on the keypad carry a modifier of their own
    // and do not match.
    if (key >= Qt::Key_1 && key <= Qt::Key_7 && event->modifiers() == Qt::NoModifier) {
        emit degree_chosen(key - Qt::Key_1);
        return;
    }
    // With nothing chosen, typing goes to the empty place at the end.
    const int place = selected_.value_or(count);
    if (key == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        set_selected(place);
        emit edit_requested(place, {});
        return;
    }
    // A letter at the empty place begins a chord there.
    const QString typed = event->text();
    // Shift is let through for capital letters; Ctrl, Alt and Meta are not, so shortcuts do not
    // begin a chord.
    if (place == count && typed.size() == 1 && typed.front().isLetter() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        set_selected(place);
        emit edit_requested(place, typed);
        return;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && event->modifiers() == Qt::ShiftModifier) {
        if (selected_ && *selected_ < count) {
            emit length_requested(*selected_, key == Qt::Key_Right);
        }
        // Returns even when there is no chord to lengthen: the switch below looks at the key alone
        // and would move the choice.
        return;
    }
    switch (key) {
        case Qt::Key_Left:
            // With nothing chosen, Left starts at the last chord and Right at the first. With 4
            // chords, Right stops at 4, the empty place.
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
            // At the empty place there is no chord to announce.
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
            // Works like a text cursor: at the empty place 4 it removes chord 3, and at place 0 it
            // does nothing.
            if (selected_ && *selected_ > 0) {
                emit remove_requested(*selected_ - 1);
            }
            break;
        default:
            ArrowLine::keyPressEvent(event);
    }
}

// The underline is drawn only with the focus, so gaining or losing it needs a repaint of the
// chosen place.
void ProgressionLine::focusInEvent(QFocusEvent* event) {
    ArrowLine::focusInEvent(event);
    update_selected();
}

void ProgressionLine::focusOutEvent(QFocusEvent* event) {
    ArrowLine::focusOutEvent(event);
    update_selected();
}

}  // namespace ui
