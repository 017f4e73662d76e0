#include "ui/chords/progression_line.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace ui {
namespace {

// The empty place after the last chord, where a chord written is added: an en space wide.
const QString END_PLACE = QStringLiteral("\u2002\u2002");

}  // namespace

ProgressionLine::ProgressionLine(QWidget* parent) : QLabel(parent) {
    measure();
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ProgressionLine::set_progression(const QString& text) {
    const int height = heightForWidth(width());
    chords_ = text.isEmpty() ? QStringList() : text.split(ARROW);
    sounding_.reset();
    selected_.reset();
    measure();
    setText(text);
    // A screen reader reads the progression, not the marks.
    setAccessibleName(text);
    describe_selection();
    if (heightForWidth(width()) != height) {
        updateGeometry();  // wrapped onto more lines, or fewer
    }
    update();
}

void ProgressionLine::measure() {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetricsF plain_metrics(font(), this);
    const QFontMetricsF bold_metrics(bold, this);
    plain_widths_.clear();
    bold_widths_.clear();
    for (const QString& chord : chords_) {
        plain_widths_.push_back(plain_metrics.horizontalAdvance(chord));
        bold_widths_.push_back(bold_metrics.horizontalAdvance(chord));
    }
    arrow_width_ = plain_metrics.horizontalAdvance(ARROW);
    end_width_ = plain_metrics.horizontalAdvance(END_PLACE);
    line_height_ = plain_metrics.height();
    laid_out_area_.reset();
}

void ProgressionLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measure();
    }
}

void ProgressionLine::set_sounding(std::optional<int> index) {
    if (index != sounding_) {
        sounding_ = index;
        laid_out_area_.reset();
        update();
    }
}

void ProgressionLine::set_selected(std::optional<int> index) {
    if (index) {
        index = std::clamp(*index, 0, chord_count());
    }
    if (index != selected_) {
        selected_ = index;
        describe_selection();
        update();
    }
}

void ProgressionLine::describe_selection() {
    if (!selected_) {
        setAccessibleDescription({});
    } else if (*selected_ < chord_count()) {
        setAccessibleDescription(
            QStringLiteral("選択中のコード: %1").arg(chords_.value(*selected_)));
    } else {
        setAccessibleDescription(QStringLiteral("選択中: 末尾（ここにコードを追加）"));
    }
}

std::vector<ProgressionLine::Piece> ProgressionLine::pieces(qreal width) const {
    const QRectF area = contentsRect();
    const bool whole = width == area.width();
    if (whole && laid_out_area_ == area) {
        return laid_out_;
    }
    QFont bold = font();
    bold.setBold(true);
    // Each chord with its arrow (the last with the empty place) is one unit, never split.
    std::vector<std::vector<Piece>> units;
    for (int i = 0; i < chord_count(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const bool sounding = sounding_ == i;
        std::vector<Piece> unit{{chords_[i], sounding ? bold : font(),
                                 QRectF(0, 0, sounding ? bold_widths_[at] : plain_widths_[at], 0),
                                 i}};
        if (i + 1 < chord_count()) {
            unit.push_back({ARROW, font(), QRectF(0, 0, arrow_width_, 0), -1});
        } else {
            unit.push_back({END_PLACE, font(), QRectF(0, 0, end_width_, 0), chord_count()});
        }
        units.push_back(std::move(unit));
    }
    if (units.empty()) {
        units.push_back({{END_PLACE, font(), QRectF(0, 0, end_width_, 0), 0}});
    }
    std::vector<std::vector<Piece>> lines(1);
    std::vector<qreal> widths(1, 0);
    for (std::vector<Piece>& unit : units) {
        qreal unit_width = 0;
        for (const Piece& piece : unit) {
            unit_width += piece.rect.width();
        }
        if (!lines.back().empty() && widths.back() + unit_width > width) {
            lines.emplace_back();
            widths.push_back(0);
        }
        lines.back().insert(lines.back().end(), unit.begin(), unit.end());
        widths.back() += unit_width;
    }
    qreal y = area.top() + (area.height() - line_height_ * static_cast<qreal>(lines.size())) / 2;
    std::vector<Piece> laid_out;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        qreal x = area.left() + (area.width() - widths[line]) / 2;
        for (Piece& piece : lines[line]) {
            piece.rect = QRectF(x, y, piece.rect.width(), line_height_);
            x += piece.rect.width();
            laid_out.push_back(std::move(piece));
        }
        y += line_height_;
    }
    if (whole) {
        laid_out_area_ = area;
        laid_out_ = laid_out;
    }
    return laid_out;
}

std::vector<ProgressionLine::Piece> ProgressionLine::pieces() const {
    return pieces(contentsRect().width());
}

int ProgressionLine::heightForWidth(int width) const {
    const std::vector<Piece> laid_out =
        pieces(width - contentsMargins().left() - contentsMargins().right());
    const qreal line = QFontMetricsF(font(), this).height();
    qreal top = laid_out.front().rect.top();
    qreal bottom = laid_out.front().rect.bottom();
    for (const Piece& piece : laid_out) {
        top = std::min(top, piece.rect.top());
        bottom = std::max(bottom, piece.rect.bottom());
    }
    return static_cast<int>(std::ceil(std::max(line, bottom - top))) + contentsMargins().top() +
           contentsMargins().bottom();
}

QSize ProgressionLine::sizeHint() const {
    const int width = std::max(this->width(), 1);
    return {width, heightForWidth(width)};
}

QSize ProgressionLine::minimumSizeHint() const {
    return {0, heightForWidth(std::max(width(), 1))};
}

std::optional<int> ProgressionLine::chord_at(QPointF point) const {
    for (const Piece& piece : pieces()) {
        if (piece.chord >= 0 && piece.chord < chord_count() && piece.rect.contains(point)) {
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
        const bool chord = piece.chord >= 0 && piece.chord < chord_count();
        painter.setFont(piece.font);
        painter.setPen(chord && piece.chord == sounding_ ? SOUNDING_CHORD_COLOR
                                                         : palette().color(QPalette::WindowText));
        if (piece.chord != chord_count()) {
            painter.drawText(piece.rect, Qt::AlignCenter | Qt::TextSingleLine, piece.text);
        }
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
    if (const std::optional<int> chord = chord_at(event->position())) {
        set_selected(chord);
        emit chord_chosen(*chord);
    } else if (chord_rect(chord_count()).contains(event->position())) {
        set_selected(chord_count());  // the place after the last chord: written next
    }
}

void ProgressionLine::keyPressEvent(QKeyEvent* event) {
    const int count = chord_count();
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_7 && event->modifiers() == Qt::NoModifier) {
        emit degree_chosen(key - Qt::Key_1);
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
            QLabel::keyPressEvent(event);
    }
}

void ProgressionLine::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    update();
}

void ProgressionLine::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

}  // namespace ui
