#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <bitset>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "ui/piano/keyboard_layout.h"

namespace ui {

inline const QColor WHITE_KEY_DOWN_COLOR{0xff, 0xde, 0xad};   // "#ffdead"
inline const QColor BLACK_KEY_DOWN_COLOR{0x55, 0x55, 0x55};   // "#555555"
inline const QColor TARGET_COLOR{0x15, 0x65, 0xc0};           // a blue dot on a white key
inline const QColor TARGET_ON_BLACK_COLOR{0x64, 0xb5, 0xf6};  // a light one on a black key

// A keyboard of the notes in its range. It knows nothing of MIDI: played, it only reports notes
// going on and off; either way it lights the notes it is told are sounding elsewhere.
//
// Played: mouse button 1, or the letter row A W S E D F T G Y H U J for the octave from middle C.
// Every key that goes down comes up again: a release ends the key its own press (or letter)
// started, wherever the pointer is by then, and losing focus or being hidden ends them all.
class PianoKeyboard : public QWidget {
    Q_OBJECT

public:
    enum class Mode { played, shown };

    explicit PianoKeyboard(QWidget* parent = nullptr, KeyRange range = ONE_OCTAVE,
                           Mode mode = Mode::played);

    [[nodiscard]] std::optional<KeyId> find_key(double x, double y) const;
    // Held down by the user.
    [[nodiscard]] bool is_down(KeyId id) const {
        return current_notes.test(static_cast<std::size_t>(id));
    }
    [[nodiscard]] bool any_down() const { return current_notes.any(); }
    // Sounding from elsewhere.
    [[nodiscard]] bool is_lit(KeyId id) const { return lit_.test(static_cast<std::size_t>(id)); }
    [[nodiscard]] std::vector<int> lit_notes() const { return notes_of(lit_); }
    [[nodiscard]] QColor key_color(KeyId id) const;
    [[nodiscard]] const KeyboardLayout& layout() const { return layout_; }

    void press_key(KeyId id);
    void release_key(KeyId id);
    void release_all();
    // Lights exactly these notes (those outside the range are left out) and no others.
    void light(std::span<const int> notes);
    // A dot on each of these keys, and on no others: the notes to play.
    void mark_targets(std::span<const int> notes);
    [[nodiscard]] std::vector<int> target_notes() const { return notes_of(targets_); }
    // Draws a key held (down or lit) sunk, its top edge in shadow, as well as in its colour.
    void set_pressed_look(bool on) { pressed_look_ = on; }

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
    using Keys = std::bitset<MAX_KEYS>;
    [[nodiscard]] std::vector<int> notes_of(const Keys& keys) const;
    void set_keys(Keys& keys, std::span<const int> notes);
    void release_if_down(KeyId id);
    void repaint_key(KeyId id);
    void draw_keys(int width, int height);
    void on_resize(QResizeEvent* event);
    void on_press(QMouseEvent* event);
    void on_release(QMouseEvent* event);
    [[nodiscard]] bool played() const { return mode_ == Mode::played; }

    Mode mode_;
    KeyboardLayout layout_;
    Keys current_notes;
    Keys lit_;
    Keys targets_;
    bool pressed_look_ = false;
    std::optional<KeyId> mouse_key_;    // the key the held mouse button started
    std::map<int, KeyId> letter_keys_;  // Qt key code -> the key that letter started
    // Labels are drawn once per size: large glyphs skip Qt's glyph cache and would otherwise be
    // rasterised from outlines on every paint.
    struct LabelImage {
        QImage image;
        QPointF top_left;
    };
    void render_labels();
    std::vector<LabelImage> label_images_;
};

}  // namespace ui
