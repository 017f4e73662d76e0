/*
 * Draws the progression and lets a chord be chosen from it. The layout is worked out anew by
 * pieces() for each paint and each hit test, so a click finds what is drawn, and a change of size
 * or font leaves nothing stale. The sounding and selected chords are places in chords_, and are
 * dropped whenever a new progression replaces it. Mouse and keyboard both go through set_selected
 * and then emit chord_chosen.
 */
#include "ui/progression_line.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

ProgressionLine::ProgressionLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // A label takes no focus by default; without this, no key would reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void ProgressionLine::set_progression(const QString& text) {
    // Splitting an empty string would give one empty chord, so empty text is made an empty list
    // and chord_count is 0.
    chords_ = text.isEmpty() ? QStringList() : text.split(ARROW);
    sounding_.reset();
    selected_.reset();
    setText(text);
    // A screen reader reads the progression, not the marks.
    setAccessibleName(text);
    setToolTip(text);  // a long progression is clipped rather than widening the window
    describe_selection();
}

void ProgressionLine::set_sounding(std::optional<int> index) {
    if (index != sounding_) {
        sounding_ = index;
        update();
    }
}

void ProgressionLine::set_selected(std::optional<int> index) {
    if (index != selected_) {
        selected_ = index;
        describe_selection();
        update();
    }
}

void ProgressionLine::describe_selection() {
    // value() gives an empty name for a place outside the list, where operator[] would not be
    // allowed.
    setAccessibleDescription(selected_ ? QStringLiteral("選択中のコード: %1")
                                             .arg(chords_.value(*selected_))
                                       : QString());
}

std::vector<ProgressionLine::Piece> ProgressionLine::pieces() const {
    std::vector<Piece> laid_out;
    QFont bold = font();
    bold.setBold(true);
    qreal width = 0;
    // An arrow goes before each chord but the first, so 3 chords make 5 pieces.
    for (int i = 0; i < chords_.size(); ++i) {
        if (i > 0) {
            laid_out.push_back({ARROW, font(), {}, -1});
        }
        laid_out.push_back({chords_[i], sounding_ == i ? bold : font(), {}, i});
    }
    // Widths come first, as centring needs their sum. Each piece is measured in its own font,
    // because a bold chord is wider.
    for (Piece& piece : laid_out) {
        piece.rect.setWidth(QFontMetricsF(piece.font, this).horizontalAdvance(piece.text));
        width += piece.rect.width();
    }
    const QRectF area = contentsRect();
    const qreal height = QFontMetricsF(font(), this).height();
    // In an area 300 wide, a line of 200 starts 50 in; one of 400 starts 50 before the left edge
    // and is clipped at both ends.
    qreal x = area.left() + (area.width() - width) / 2;
    const qreal y = area.top() + (area.height() - height) / 2;
    for (Piece& piece : laid_out) {
        piece.rect = QRectF(x, y, piece.rect.width(), height);
        x += piece.rect.width();
    }
    return laid_out;
}

// Arrows carry -1 and are passed over, so a point on one finds no chord.
std::optional<int> ProgressionLine::chord_at(QPointF point) const {
    for (const Piece& piece : pieces()) {
        if (piece.chord >= 0 && piece.rect.contains(point)) {
            return piece.chord;
        }
    }
    return std::nullopt;
}

QRectF ProgressionLine::chord_rect(int index) const {
    for (const Piece& piece : pieces()) {
        if (piece.chord == index) {
            return piece.rect;
        }
    }
    return {};
}

void ProgressionLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const Piece& piece : pieces()) {
        painter.setFont(piece.font);
        // An empty sounding_ equals no number, so nothing is coloured while no chord sounds.
        painter.setPen(piece.chord >= 0 && piece.chord == sounding_
                           ? SOUNDING_CHORD_COLOR
                           : palette().color(QPalette::WindowText));
        painter.drawText(piece.rect, Qt::AlignCenter | Qt::TextSingleLine, piece.text);
        if (piece.chord >= 0 && piece.chord == selected_ && hasFocus()) {
            const qreal under = piece.rect.bottom() - 1;
            painter.drawLine(QPointF(piece.rect.left(), under), QPointF(piece.rect.right(), under));
        }
    }
}

void ProgressionLine::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // A click on an arrow or beside the line keeps the selection. A click on the chord already
    // selected still emits, so it can be chosen again.
    if (const std::optional<int> chord = chord_at(event->position())) {
        set_selected(chord);
        emit chord_chosen(*chord);
    }
}

void ProgressionLine::keyPressEvent(QKeyEvent* event) {
    const int count = chord_count();
    if (count == 0) {
        QLabel::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left:
            // With nothing selected, Left begins at the last chord and Right at the first. The
            // ends hold: of 4 chords, Right on 3 stays on 3.
            set_selected(selected_ ? std::max(*selected_ - 1, 0) : count - 1);
            break;
        case Qt::Key_Right:
            set_selected(selected_ ? std::min(*selected_ + 1, count - 1) : 0);
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Choosing with nothing selected takes the first chord, which exists because an empty
            // line has returned above.
            if (!selected_) {
                set_selected(0);
            }
            emit chord_chosen(*selected_);
            break;
        default:
            QLabel::keyPressEvent(event);
    }
}

// The underline depends on the focus, so gaining or losing it needs a repaint.
void ProgressionLine::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    update();
}

void ProgressionLine::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

}  // namespace ui
