/*
 * Divides the width into seven equal white keys and lays the black keys over the lines between
 * them, storing rectangles and labels by semitone. find_key() searches those same rectangles, so
 * what is drawn and what is hit agree.
 */
#include "ui/keyboard_layout.h"

namespace ui {

KeyboardLayout::KeyboardLayout(double width, double height) : drawn_(true) {
    const double key_width = width / 7;
    const double key_height = height;
    const double black_key_width = key_width * 0.65;
    const double black_key_height = height * 0.6;

    for (int i = 0; i < 7; ++i) {
        const double x = i * key_width;
        // The array index is the semitone, not the position: the third white key, E, goes to slot
        // 4.
        const KeyId id = white_key_to_semitones(i);
        rects_[static_cast<std::size_t>(id)] = {x, 0, x + key_width, key_height};
        labels_[static_cast<std::size_t>(id)] = {WHITE_KEYS[static_cast<std::size_t>(i)],
                                                 x + key_width / 2, key_height - 20,
                                                 static_cast<int>(key_height * 0.08), false};
    }
    for (int i = 0; i < 7; ++i) {
        // The empty slots map to -1 in black_key_to_semitones(), which would then index out of
        // range.
        if (BLACK_KEYS[static_cast<std::size_t>(i)].empty()) {
            continue;
        }
        // At width 700 a white key is 100 wide and a black one 65, so C# spans 67.5 to 132.5.
        const double x = (i + 1) * key_width - black_key_width / 2;
        const KeyId id = black_key_to_semitones(i);
        rects_[static_cast<std::size_t>(id)] = {x, 0, x + black_key_width, black_key_height};
        labels_[static_cast<std::size_t>(id)] = {BLACK_KEYS[static_cast<std::size_t>(i)],
                                                 x + black_key_width / 2, black_key_height - 20,
                                                 static_cast<int>(black_key_height * 0.08), true};
    }
}

std::optional<KeyId> KeyboardLayout::find_key(double x, double y) const {
    if (!drawn_) {
        return std::nullopt;
    }
    // Black keys lie over white ones, so they must be tried first. At 700 x 200 the point (100,
    // 50) is inside C, C# and D, and gives C#; at (100, 150), below the black keys, the shared
    // edge goes to C.
    for (KeyId id : black_key_ids) {
        if (point_in_rect(x, y, rect(id))) {
            return id;
        }
    }
    for (KeyId id : white_key_ids) {
        if (point_in_rect(x, y, rect(id))) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace ui
