#pragma once

#include <QLineEdit>
#include <optional>

namespace ui {

inline const QColor UNKNOWN_CHORD_COLOR{0xc0, 0x39, 0x2b};

// A text field over one place of the progression line, where a chord is typed: Enter hands the
// text on, Escape or leaving the field closes it without writing. A text that is not a chord is
// marked (a red frame, and the reason as the field's description) and the field stays open.
class ChordEntry : public QLineEdit {
    Q_OBJECT

public:
    explicit ChordEntry(QWidget* line);

    // Opens over `rect` of the line for place `index`, holding `text`, the focus in it: all of it
    // chosen, so typing replaces it, or, when `begun` (a letter typed to start a chord), the
    // caret after it.
    void open(int index, const QRectF& rect, const QString& text, bool begun = false);
    void close_entry();
    // The place it is open on, or nothing.
    [[nodiscard]] std::optional<int> place() const { return place_; }
    // Marks the text as refused, saying why.
    void refuse(const QString& reason);

signals:
    void submitted(int index, const QString& text);
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void set_marked(bool marked);

    std::optional<int> place_;
};

}  // namespace ui
