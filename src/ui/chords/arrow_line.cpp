/*
 * Draws items joined by arrows as centred lines that wrap to the width, optionally with item
 * widths in proportion to weights and with bar lines. One layout, made by lay_out, serves
 * painting, finding an item at a point and working out the height. pieces() keeps the layout for
 * the current size until the text, weights, font, size or end place changes, while heightForWidth
 * lays out afresh for whatever width it is asked about. Measured and shaped texts are kept by item
 * text, so repeated items share one entry and a change of font drops them all.
 */
#include "ui/chords/arrow_line.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// The empty place after the last item: two en spaces wide.
const QString END_PLACE = QStringLiteral("\u2002\u2002");
// Shapes kept for items no longer shown, before they are let go.
constexpr qsizetype SHAPES_KEPT = 256;

// Shapes the text ahead of painting. The result suits this font only, which is why forget_shapes
// discards the kept ones when the font changes.
QStaticText prepared(const QString& text, const QFont& font) {
    QStaticText shaped(text);
    shaped.setTextFormat(Qt::PlainText);
    shaped.setPerformanceHint(QStaticText::AggressiveCaching);
    shaped.prepare(QTransform(), font);
    return shaped;
}

}  // namespace

ArrowLine::ArrowLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // As high as its lines, however much room there is: it is centred where it is put.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Lets layouts ask heightForWidth instead of relying on the size hint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    forget_shapes();
}

// From now on the index item_count() stands for the empty place after the last item.
void ArrowLine::show_end_place() {
    end_place_ = true;
    laid_out_.reset();
}

void ArrowLine::set_text(const QString& text) {
    // Taken while the old text is still in place, to tell below whether the height really changes.
    const int height = heightForWidth(width());
    text_ = text;
    items_ = text.isEmpty() ? QStringList() : text.split(ARROW);
    // The mark is an index into the old items and would point at an unrelated new one.
    marked_.reset();
    laid_out_.reset();
    // Cleared before the new items are measured below, so they are shaped again and nothing in use
    // is lost.
    if (shapes_.size() > SHAPES_KEPT) {
        shapes_.clear();
    }
    // QLabel's own text stays empty: setting it would lay out the whole window again.
    setAccessibleName(text);
    if (heightForWidth(width()) != height) {
        updateGeometry();  // wrapped onto more lines, or fewer
    }
    update();
}

void ArrowLine::set_proportions(std::vector<int> weights, int per_bar) {
    if (weights == weights_ && per_bar == per_bar_) {
        return;
    }
    const int height = heightForWidth(width());
    weights_ = std::move(weights);
    per_bar_ = per_bar;
    laid_out_.reset();
    if (heightForWidth(width()) != height) {
        updateGeometry();
    }
    update();
}

// Needs exactly one positive weight per item. While text and weights disagree, as between a call
// of set_text and the matching set_proportions, the items fall back to their natural widths.
bool ArrowLine::proportional() const {
    return static_cast<int>(weights_.size()) == item_count() &&
           std::ranges::all_of(weights_, [](int weight) { return weight > 0; });
}

// The largest width per weight, so that even the tightest name fits its share. Names 40 and 30
// wide with weights 4 and 2 need 10 and 15 per unit; 15 is taken, and the items become 60 and 30
// wide.
qreal ArrowLine::unit_width() const {
    qreal unit = 0;
    if (proportional()) {
        for (int i = 0; i < item_count(); ++i) {
            unit = std::max(unit, shaped(items_[i]).width / weights_[static_cast<std::size_t>(i)]);
        }
    }
    return unit;
}

qreal ArrowLine::width_of(int item, qreal unit) const {
    return proportional() ? unit * weights_[static_cast<std::size_t>(item)]
                          : shaped(items_[item]).width;
}

// Repaints just the items that lose and gain the mark. No new layout is needed, because each
// item's width already allows for bold.
void ArrowLine::set_marked(std::optional<int> item, const QColor& colour) {
    if (item == marked_ && colour == marked_colour_) {
        return;
    }
    for (const std::optional<int> changed : {marked_, item}) {
        if (changed) {
            update(item_rect(*changed).toAlignedRect());
        }
    }
    marked_ = item;
    marked_colour_ = colour;
}

// Arrows have item -1 and the end place has item_count(), so neither counts as a hit.
std::optional<int> ArrowLine::item_at(QPointF point) const {
    for (const Piece& piece : pieces()) {
        if (piece.item >= 0 && piece.item < item_count() && piece.rect.contains(point)) {
            return piece.item;
        }
    }
    return std::nullopt;
}

// Unlike item_at, this also answers for the end place, at index item_count(). An index that is not
// laid out gives an empty rectangle.
QRectF ArrowLine::item_rect(int index) const {
    for (const Piece& piece : pieces()) {
        if (piece.item == index) {
            return piece.rect;
        }
    }
    return {};
}

// Shapes an item on first use. Callers use the returned reference at once, before another call
// could add an entry.
const ArrowLine::Shaped& ArrowLine::shaped(const QString& item) const {
    auto found = shapes_.find(item);
    if (found == shapes_.end()) {
        // The wider of plain and bold, so marking an item never shifts its neighbours or changes
        // the wrapping.
        const qreal width = std::max(QFontMetricsF(font(), this).horizontalAdvance(item),
                                     QFontMetricsF(bold_font_, this).horizontalAdvance(item));
        found = shapes_.insert(item, {prepared(item, font()), prepared(item, bold_font_), width});
    }
    return *found;
}

// Works in two passes: the units are first gathered into lines, then each line is centred across
// the width and the whole block down the height.
std::vector<ArrowLine::Piece> ArrowLine::lay_out(qreal width, qreal height) const {
    // Each item with its arrow (the last with the end place) is one unit, never split.
    struct Unit {
        int item;
        qreal width;
    };
    const qreal unit = unit_width();
    std::vector<std::vector<Unit>> lines(1);
    std::vector<qreal> widths(1, 0);
    const auto add = [&](std::initializer_list<Unit> unit) {
        qreal unit_width = 0;
        for (const Unit& piece : unit) {
            unit_width += piece.width;
        }
        // In a width of 100, units of 60 and 30 share a line, and one of 40 would make 130 and
        // starts the next. The test for an empty line lets a unit wider than the whole width stand
        // alone instead of leaving a blank line before it.
        if (!lines.back().empty() && widths.back() + unit_width > width) {
            lines.emplace_back();
            widths.push_back(0);
        }
        lines.back().insert(lines.back().end(), unit);
        widths.back() += unit_width;
    };
    for (int i = 0; i < item_count(); ++i) {
        if (i + 1 < item_count()) {
            add({{i, width_of(i, unit)}, {-1, arrow_width_}});
        } else if (end_place_) {
            add({{i, width_of(i, unit)}, {item_count(), end_width_}});
        } else {
            add({{i, width_of(i, unit)}});
        }
    }
    // With no items the end place is index 0, which equals item_count().
    if (item_count() == 0 && end_place_) {
        add({{0, end_width_}});
    }
    std::vector<Piece> laid_out;
    // Negative when the lines are taller than the height; they then overflow equally above and
    // below.
    qreal y = (height - line_height_ * static_cast<qreal>(lines.size())) / 2;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        qreal x = (width - widths[line]) / 2;
        for (const Unit& unit : lines[line]) {
            laid_out.push_back({unit.item, QRectF(x, y, unit.width, line_height_)});
            x += unit.width;
        }
        y += line_height_;
    }
    return laid_out;
}

// Laid out on first need, then moved from the origin to where the contents begin, so the
// rectangles are in widget coordinates.
const std::vector<ArrowLine::Piece>& ArrowLine::pieces() const {
    if (!laid_out_) {
        const QRectF area = contentsRect();
        laid_out_ = lay_out(area.width(), area.height());
        for (Piece& piece : *laid_out_) {
            piece.rect.translate(area.topLeft());
        }
    }
    return *laid_out_;
}

int ArrowLine::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // The height passed is 0 because only the distance from first top to last bottom counts: three
    // lines of 20 run from -30 to 30, giving 60.
    const std::vector<Piece> laid_out = lay_out(width - margins.left() - margins.right(), 0);
    // One line at least, empty or not.
    const qreal height =
        laid_out.empty()
            ? line_height_
            : std::max(line_height_, laid_out.back().rect.bottom() - laid_out.front().rect.top());
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize ArrowLine::sizeHint() const {
    // At least 1, as the widget may have no width yet.
    const int width = std::max(this->width(), 1);
    return {width, heightForWidth(width)};
}

QSize ArrowLine::minimumSizeHint() const {
    // No minimum width, so the line never holds the window open, but the full height its wrapping
    // needs.
    return {0, heightForWidth(std::max(width(), 1))};
}

// Recomputes everything measured in the font. The bold font is derived first because shaped()
// measures with it.
void ArrowLine::forget_shapes() {
    bold_font_ = font();
    bold_font_.setBold(true);
    const QFontMetricsF metrics(font(), this);
    line_height_ = metrics.height();
    arrow_width_ = metrics.horizontalAdvance(ARROW);
    end_width_ = metrics.horizontalAdvance(END_PLACE);
    arrow_ = prepared(ARROW, font());
    shapes_.clear();
    laid_out_.reset();
}

void ArrowLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forget_shapes();
        updateGeometry();
    }
}

void ArrowLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A change of height alone also makes the old layout stale, since the lines are centred in it.
    laid_out_.reset();
    // Narrower, it may wrap onto more lines: its minimum height follows its width.
    if (heightForWidth(event->size().width()) != heightForWidth(event->oldSize().width())) {
        updateGeometry();
    }
}

void ArrowLine::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QColor text_colour = palette().color(QPalette::WindowText);
    const auto draw = [&](const QRectF& rect, const QStaticText& text, const QFont& font) {
        painter.setFont(font);
        // Centred by its own size, because the piece may be wider: it allows for bold and, with
        // weights, for its share of the bar.
        const QSizeF size = text.size();
        painter.drawStaticText(
            QPointF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2),
            text);
    };
    for (const Piece& piece : pieces()) {
        // The end place takes up room but has nothing to draw, and items_ has no entry for it.
        if (!event->rect().intersects(piece.rect.toAlignedRect()) || piece.item == item_count()) {
            continue;
        }
        if (piece.item < 0) {
            painter.setPen(text_colour);
            draw(piece.rect, arrow_, font());
            continue;
        }
        const Shaped& item = shaped(items_[piece.item]);
        // An empty marked_ equals no index, so nothing is drawn as marked then.
        const bool marked = marked_ == piece.item;
        painter.setPen(marked ? marked_colour_ : text_colour);
        draw(piece.rect, marked ? item.bold : item.plain, marked ? bold_font_ : font());
    }
    draw_bar_lines(painter, event->rect());
}

void ArrowLine::draw_bar_lines(QPainter& painter, const QRect& area) const {
    if (!proportional() || per_bar_ <= 0) {
        return;
    }
    QColor colour = palette().color(QPalette::WindowText);
    colour.setAlphaF(0.45);
    painter.setPen(QPen(colour, 1));
    int start = 0;  // where the item begins, in weights from the first
    for (const Piece& piece : pieces()) {
        if (piece.item < 0 || piece.item >= item_count()) {
            continue;
        }
        // With 4 to a bar and weights 2, 4, 2, the first item reaches no bar line. The second
        // begins at 2 and meets bar 4 halfway across, drawn as strokes; the third begins at 6 and
        // ends on bar 8, drawn at full height.
        const int weight = weights_[static_cast<std::size_t>(piece.item)];
        // The bar lines within the item, and the one at its end.
        for (int bar = (start / per_bar_ + 1) * per_bar_; bar <= start + weight; bar += per_bar_) {
            // The width is multiplied first, which keeps the division in floating point.
            const qreal x = piece.rect.left() + piece.rect.width() * (bar - start) / weight;
            if (bar < start + weight) {
                // Across the chord: short strokes above and below its name.
                const qreal stroke = piece.rect.height() / 5;
                painter.drawLine(QPointF(x, piece.rect.top()),
                                 QPointF(x, piece.rect.top() + stroke));
                painter.drawLine(QPointF(x, piece.rect.bottom() - stroke),
                                 QPointF(x, piece.rect.bottom()));
            } else if (area.intersects(QRectF(x - 1, piece.rect.top(), 3, piece.rect.height())
                                           .toAlignedRect())) {
                painter.drawLine(QPointF(x + 0.5, piece.rect.top()),
                                 QPointF(x + 0.5, piece.rect.bottom()));
            }
        }
        // Added for each item, even one outside the area being painted, or the later bar lines
        // would be misplaced.
        start += weight;
    }
}

}  // namespace ui
