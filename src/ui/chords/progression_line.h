#pragma once

#include <QLabel>
#include <optional>
#include <vector>

namespace ui {

inline const QString ARROW = QStringLiteral(" → ");
inline const QColor SOUNDING_CHORD_COLOR{0xc0, 0x39, 0x2b};

// The progression as a line of text, "C → G → Am → F", wrapped where it is wider than the window,
// in which each chord can be chosen: by a click, or with Left and Right (Home and End) and then
// Space or Enter. The chosen place is where the chord tab writes: a chord, or the empty place
// after the last one. The chord sounding is drawn bold and red; the chosen place is underlined
// while the line has the focus. Its text, and what a screen reader reads, is the plain
// progression.
class ProgressionLine : public QLabel {
    Q_OBJECT

public:
    explicit ProgressionLine(QWidget* parent = nullptr);

    // Shows a progression (empty: none), with nothing marked or chosen.
    void set_progression(const QString& text);
    [[nodiscard]] int chord_count() const { return static_cast<int>(chords_.size()); }

    void set_sounding(std::optional<int> index);
    [[nodiscard]] std::optional<int> sounding() const { return sounding_; }
    // A chord, or chord_count() for the place after the last one; kept within those.
    void set_selected(std::optional<int> index);
    [[nodiscard]] std::optional<int> selected() const { return selected_; }

    // The chord drawn at a point of the widget, or nothing.
    [[nodiscard]] std::optional<int> chord_at(QPointF point) const;
    // Where chord `index` (or the place after the last) is drawn.
    [[nodiscard]] QRectF chord_rect(int index) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    // A chord was clicked, or chosen from the keyboard.
    void chord_chosen(int index);
    // Delete (`index` the chosen chord) or Backspace (`index` the one before the chosen place).
    void remove_requested(int index);
    // 1 to 7: the palette's chord `degree` (0 for the first) is to be written.
    void degree_chosen(int degree);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Piece {
        QString text;
        QFont font;
        QRectF rect;
        int chord;  // -1 for an arrow; chord_count() for the place after the last chord
    };
    // The line laid out as it is drawn into `width`: chords and arrows left to right, each chord
    // keeping its arrow on its line, every line centred.
    [[nodiscard]] std::vector<Piece> pieces(qreal width) const;
    [[nodiscard]] std::vector<Piece> pieces() const;
    void describe_selection();
    // Measures each chord once, plain and bold: shaping text is what laying out costs.
    void measure();

    QStringList chords_;
    std::vector<qreal> plain_widths_;
    std::vector<qreal> bold_widths_;
    qreal arrow_width_ = 0;
    qreal end_width_ = 0;
    qreal line_height_ = 0;
    // The layout into the widget as it is, until the widget or what it shows changes.
    mutable std::optional<QRectF> laid_out_area_;
    mutable std::vector<Piece> laid_out_;
    std::optional<int> sounding_;
    std::optional<int> selected_;
};

}  // namespace ui
