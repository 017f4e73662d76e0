#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ui {

// A key is named by its semitone above BASE_NOTE (0 = C ... 11 = B). That identity survives every
// redraw, so a key held across a resize can still be released.
using KeyId = int;
inline constexpr int KEY_COUNT = 12;

inline constexpr int BASE_NOTE = 60;
inline constexpr std::array<std::string_view, 7> WHITE_KEYS{"C", "D", "E", "F", "G", "A", "B"};
// Slot i is the gap right of white key i; an empty slot has no black key.
inline constexpr std::array<std::string_view, 7> BLACK_KEYS{"C#", "D#", "", "F#", "G#", "A#", ""};

[[nodiscard]] constexpr int white_key_to_semitones(int index) {
    constexpr std::array<int, 7> semitones{0, 2, 4, 5, 7, 9, 11};
    return semitones[static_cast<std::size_t>(index)];
}

// Only asked for the slots that hold a black key.
[[nodiscard]] constexpr int black_key_to_semitones(int slot) {
    constexpr std::array<int, 7> black_index{0, 1, -1, 2, 3, 4, -1};
    constexpr std::array<int, 5> semitones{1, 3, 6, 8, 10};
    return semitones[static_cast<std::size_t>(black_index[static_cast<std::size_t>(slot)])];
}

[[nodiscard]] constexpr int key_id_to_note(KeyId id) {
    return BASE_NOTE + id;
}

inline constexpr std::array<KeyId, 7> white_key_ids{0, 2, 4, 5, 7, 9, 11};
inline constexpr std::array<KeyId, 5> black_key_ids{1, 3, 6, 8, 10};

[[nodiscard]] constexpr bool is_white(KeyId id) {
    for (KeyId white : white_key_ids) {
        if (white == id) {
            return true;
        }
    }
    return false;
}

struct Rect {
    double x1, y1, x2, y2;
};

// Every edge belongs to the rectangle.
[[nodiscard]] constexpr bool point_in_rect(double x, double y, const Rect& r) {
    return r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2;
}

struct Label {
    std::string_view text;
    double x, y;     // centre
    int point_size;  // 0 or less: too small to draw
    bool white_text;
};

// The keyboard drawn into width x height: white keys width / 7 wide, black keys 0.65 of that wide
// and 0.6 of the height high, centred on the line between their white neighbours.
class KeyboardLayout {
public:
    KeyboardLayout() = default;
    KeyboardLayout(double width, double height);

    // False until the keyboard has been given a size.
    [[nodiscard]] bool drawn() const { return drawn_; }
    [[nodiscard]] const Rect& rect(KeyId id) const { return rects_[static_cast<std::size_t>(id)]; }
    [[nodiscard]] const std::array<Label, KEY_COUNT>& labels() const { return labels_; }
    // The key under the point, black keys first, left to right; nothing outside every key.
    [[nodiscard]] std::optional<KeyId> find_key(double x, double y) const;

private:
    bool drawn_ = false;
    std::array<Rect, KEY_COUNT> rects_{};
    std::array<Label, KEY_COUNT> labels_{};
};

}  // namespace ui
