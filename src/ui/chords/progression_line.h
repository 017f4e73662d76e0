#pragma once

#include <optional>
#include <vector>

#include "ui/chords/arrow_line.h"

namespace ui {

inline const QColor SOUNDING_CHORD_COLOR{0xc0, 0x39, 0x2b};

// A chord's length as the window writes it: 「½拍」, 「2拍」.
[[nodiscard]] QString length_text(int half_beats);

// The progression as a line of chords in which each chord can be chosen: by a click, or with Left
// and Right (Home and End) and then Space or Enter. The chosen place is where the chord tab
// writes: a chord, or the empty place after the last one. The chord sounding is drawn bold and
// red; the chosen place is underlined while the line has the focus. F2 or a double-click asks to
// type the chord at a place; so does a letter typed at the empty place, which begins the chord.
// Shift+Right and Shift+Left ask for the chosen chord to last longer or shorter. Each chord is as
// wide as its length, with a bar line where a bar ends. A screen reader finds each chord as a
// child of the line, named by its symbol and described by its length.
class ProgressionLine : public ArrowLine {
    Q_OBJECT

public:
    explicit ProgressionLine(QWidget* parent = nullptr);

    // Shows a progression (empty: none), with nothing marked or chosen, its chords lasting
    // `half_beats` each in bars of `beats_per_bar`.
    void set_progression(const QString& text, std::vector<int> half_beats = {},
                         int beats_per_bar = 4);
    // The bars change: 4/4 to 3/4.
    void set_beats_per_bar(int beats_per_bar);
    // 「2拍」: how long chord `index` lasts.
    [[nodiscard]] QString length_of(int index) const;
    // The symbol of chord `index` as the line shows it.
    [[nodiscard]] QString chord_text(int index) const { return items().value(index); }
    [[nodiscard]] int chord_count() const { return item_count(); }

    void set_sounding(std::optional<int> index) { set_marked(index, SOUNDING_CHORD_COLOR); }
    [[nodiscard]] std::optional<int> sounding() const { return marked(); }
    // A chord, or chord_count() for the place after the last one; kept within those.
    void set_selected(std::optional<int> index);
    [[nodiscard]] std::optional<int> selected() const { return selected_; }

    // The chord drawn at a point of the widget, or nothing.
    [[nodiscard]] std::optional<int> chord_at(QPointF point) const { return item_at(point); }
    // Where chord `index` (or the place after the last) is drawn.
    [[nodiscard]] QRectF chord_rect(int index) const { return item_rect(index); }

signals:
    // A chord was clicked, or chosen from the keyboard.
    void chord_chosen(int index);
    // The chosen place has changed.
    void selected_changed(std::optional<int> index);
    // Delete (`index` the chosen chord) or Backspace (`index` the one before the chosen place).
    void remove_requested(int index);
    // 1 to 7: the palette's chord `degree` (0 for the first) is to be written.
    void degree_chosen(int degree);
    // The chord at `index` (or the empty place) is to be typed; `begun` is the letter that began
    // it, or empty to type over the chord there.
    void edit_requested(int index, const QString& begun);
    // Shift+Right (`longer`) or Shift+Left on chord `index`.
    void length_requested(int index, bool longer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void describe_selection();
    void update_selected();

    std::optional<int> selected_;
    std::vector<int> half_beats_;
    int beats_per_bar_ = 4;
};

}  // namespace ui
