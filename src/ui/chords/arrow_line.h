#pragma once

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QStaticText>
#include <optional>
#include <vector>

namespace ui {

inline const QString ARROW = QStringLiteral(" → ");

// Items joined by arrows, "C → G → Am → F", wrapped where the line is wider than the widget: an
// item keeps the arrow after it on its line, and every line is centred. Its text, and what a
// screen reader reads, is the plain line. One item may be marked, drawn bold in a colour of its
// own; every item has room for its bold self, so marking one moves nothing.
//
// Cheap to change: each item is shaped once and kept while the font stays, a new text repaints
// the line alone and asks the window to lay out again only when the line's height changes, and
// a new mark repaints the two items concerned.
class ArrowLine : public QLabel {
    Q_OBJECT

public:
    explicit ArrowLine(QWidget* parent = nullptr);

    // Shows the items of `text`, joined by ARROW (empty: none), with none marked.
    void set_text(const QString& text);
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] int item_count() const { return static_cast<int>(items_.size()); }

    // Draws each item as wide as its weight says, in proportion to the others (each at least as
    // wide as its text), and a bar line where the weights summed from the first item reach a
    // multiple of `per_bar`: between two items, or across one that goes on past it. Weights that
    // do not match the items (none) draw each item as wide as its text, without bar lines. Kept
    // for the next text of as many items.
    void set_proportions(std::vector<int> weights, int per_bar);
    void set_marked(std::optional<int> item, const QColor& colour);
    [[nodiscard]] std::optional<int> marked() const { return marked_; }

    // The item drawn at a point of the widget, or nothing.
    [[nodiscard]] std::optional<int> item_at(QPointF point) const;
    // Where item `index` is drawn; with an end place, item_count() is the place after the last.
    [[nodiscard]] QRectF item_rect(int index) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    // An empty place after the last item, where the next one is added, as wide as two en spaces.
    void show_end_place();
    [[nodiscard]] const QStringList& items() const { return items_; }

    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shaped {
        QStaticText plain;
        QStaticText bold;
        qreal width;  // of the wider
    };
    // An item, an arrow (item -1) or the end place (item_count()), where it is drawn.
    struct Piece {
        int item;
        QRectF rect;
    };
    [[nodiscard]] const Shaped& shaped(const QString& item) const;
    [[nodiscard]] bool proportional() const;
    // The width of a weight of one: the least that gives every item room for its text.
    [[nodiscard]] qreal unit_width() const;
    [[nodiscard]] qreal width_of(int item, qreal unit) const;
    void draw_bar_lines(QPainter& painter, const QRect& area) const;
    // The line laid out into `width`, from the top of a box of `height`.
    [[nodiscard]] std::vector<Piece> lay_out(qreal width, qreal height) const;
    // The layout into the widget as it is, kept until the widget or its text changes.
    [[nodiscard]] const std::vector<Piece>& pieces() const;
    void forget_shapes();

    QString text_;
    QStringList items_;
    std::vector<int> weights_;
    int per_bar_ = 0;
    bool end_place_ = false;
    std::optional<int> marked_;
    QColor marked_colour_;
    QFont bold_font_;
    qreal line_height_ = 0;
    qreal arrow_width_ = 0;
    qreal end_width_ = 0;
    QStaticText arrow_;
    mutable QHash<QString, Shaped> shapes_;
    mutable std::optional<std::vector<Piece>> laid_out_;
};

}  // namespace ui
