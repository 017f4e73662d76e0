#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace ui {

// The notes a keyboard shows, from a C up to `last`.
struct KeyRange {
    int first;
    int last;
};

inline constexpr int BASE_NOTE = 60;
// The piano tab's octave, C4 to B4.
inline constexpr KeyRange ONE_OCTAVE{BASE_NOTE, BASE_NOTE + 11};
// Every note a chord can sound, as spelled (60 to 85, C4 to C#6) or voiced smoothly (48 to 84,
// C3 to C6), and D6, so that C#6 lies between two white keys as on any keyboard.
inline constexpr KeyRange CHORD_NOTES{48, 86};

// A key is named by its place in the keyboard's range: 0 for the first C. On the piano tab that
// is its semitone above BASE_NOTE (0 = C ... 11 = B). That identity survives every redraw, so a
// key held across a resize can still be released.
using KeyId = int;
inline constexpr int MAX_KEYS = 128;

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

[[nodiscard]] constexpr bool is_black_note(int note) {
    const int semitone = note % 12;
    return semitone == 1 || semitone == 3 || semitone == 6 || semitone == 8 || semitone == 10;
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

// The keyboard of a range drawn into width x height: white keys width / (white keys in the range)
// wide, black keys 0.65 of that wide and 0.6 of the height high, centred on the line between
// their white neighbours.
class KeyboardLayout {
public:
    explicit KeyboardLayout(KeyRange range = ONE_OCTAVE);
    KeyboardLayout(double width, double height, KeyRange range = ONE_OCTAVE);

    // False until the keyboard has been given a size.
    [[nodiscard]] bool drawn() const { return drawn_; }
    [[nodiscard]] const KeyRange& range() const { return range_; }
    [[nodiscard]] int key_count() const { return range_.last - range_.first + 1; }
    [[nodiscard]] int key_id_to_note(KeyId id) const { return range_.first + id; }
    // The key of a note, or nothing for a note outside the range.
    [[nodiscard]] std::optional<KeyId> key_of(int note) const;
    [[nodiscard]] bool is_white(KeyId id) const { return !is_black_note(key_id_to_note(id)); }
    // Left to right.
    [[nodiscard]] const std::vector<KeyId>& white_key_ids() const { return white_key_ids_; }
    [[nodiscard]] const std::vector<KeyId>& black_key_ids() const { return black_key_ids_; }
    [[nodiscard]] const Rect& rect(KeyId id) const { return rects_[static_cast<std::size_t>(id)]; }
    [[nodiscard]] const Label& label(KeyId id) const {
        return labels_[static_cast<std::size_t>(id)];
    }
    // The key under the point, black keys first, left to right; nothing outside every key.
    [[nodiscard]] std::optional<KeyId> find_key(double x, double y) const;

private:
    KeyRange range_;
    bool drawn_ = false;
    std::vector<KeyId> white_key_ids_;
    std::vector<KeyId> black_key_ids_;
    std::vector<Rect> rects_;
    std::vector<Label> labels_;
};

}  // namespace ui
