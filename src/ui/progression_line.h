#pragma once

#include <QLabel>
#include <optional>
#include <vector>

namespace ui {

inline const QString ARROW = QStringLiteral(" → ");
inline const QColor SOUNDING_CHORD_COLOR{0xc0, 0x39, 0x2b};

// The progression as one line of text, "C → G → Am → F", in which each chord can be chosen: by
// a click, or with Left and Right and then Space or Enter. The chord sounding is drawn bold and
// red; the chosen chord is underlined while the line has the focus. Its text, and what a screen
// reader reads, is the plain progression.
class ProgressionLine : public QLabel {
    Q_OBJECT

public:
    explicit ProgressionLine(QWidget* parent = nullptr);

    // Shows a progression (empty: none), with nothing marked.
    void set_progression(const QString& text);
    [[nodiscard]] int chord_count() const { return static_cast<int>(chords_.size()); }

    void set_sounding(std::optional<int> index);
    [[nodiscard]] std::optional<int> sounding() const { return sounding_; }
    void set_selected(std::optional<int> index);
    [[nodiscard]] std::optional<int> selected() const { return selected_; }

    // The chord drawn at a point of the widget, or nothing.
    [[nodiscard]] std::optional<int> chord_at(QPointF point) const;
    // Where chord `index` is drawn.
    [[nodiscard]] QRectF chord_rect(int index) const;

signals:
    // A chord was clicked, or chosen from the keyboard.
    void chord_chosen(int index);

protected:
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
        int chord;  // -1 for an arrow
    };
    // The line laid out as it is drawn: chords and arrows left to right, centred.
    [[nodiscard]] std::vector<Piece> pieces() const;
    void describe_selection();

    QStringList chords_;
    std::optional<int> sounding_;
    std::optional<int> selected_;
};

}  // namespace ui
