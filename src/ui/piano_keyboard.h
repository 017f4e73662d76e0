#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>
#include <bitset>
#include <map>
#include <optional>

#include "ui/keyboard_layout.h"

namespace ui {

inline const QColor WHITE_KEY_DOWN_COLOR{0xff, 0xde, 0xad};  // "#ffdead"
inline const QColor BLACK_KEY_DOWN_COLOR{0x55, 0x55, 0x55};  // "#555555"

// One octave from middle C, played with mouse button 1 or the letter row A W S E D F T G Y H U J.
// It knows nothing of MIDI: it only reports notes going on and off.
//
// Every key that goes down comes up again: a release ends the key its own press (or letter)
// started, wherever the pointer is by then, and losing focus or being hidden ends them all.
class PianoKeyboard : public QWidget {
    Q_OBJECT

public:
    explicit PianoKeyboard(QWidget* parent = nullptr);

    [[nodiscard]] std::optional<KeyId> find_key(double x, double y) const;
    [[nodiscard]] bool is_down(KeyId id) const {
        return current_notes.test(static_cast<std::size_t>(id));
    }
    [[nodiscard]] bool any_down() const { return current_notes.any(); }
    [[nodiscard]] QColor key_color(KeyId id) const;
    [[nodiscard]] const KeyboardLayout& layout() const { return layout_; }

    void press_key(KeyId id);
    void release_key(KeyId id);
    void release_all();

signals:
    void note_on(int note);
    void note_off(int note);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void release_if_down(KeyId id);
    void repaint_key(KeyId id);
    void draw_keys(int width, int height);
    void on_resize(QResizeEvent* event);
    void on_press(QMouseEvent* event);
    void on_release(QMouseEvent* event);

    KeyboardLayout layout_;
    std::bitset<KEY_COUNT> current_notes;
    std::optional<KeyId> mouse_key_;    // the key the held mouse button started
    std::map<int, KeyId> letter_keys_;  // Qt key code -> the key that letter started
    // Labels are drawn once per size: large glyphs skip Qt's glyph cache and would otherwise be
    // rasterised from outlines on every paint.
    struct LabelImage {
        QImage image;
        QPointF top_left;
    };
    void render_labels();
    std::array<LabelImage, KEY_COUNT> label_images_;
};

}  // namespace ui
