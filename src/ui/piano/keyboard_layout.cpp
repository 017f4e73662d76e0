#include "ui/piano/keyboard_layout.h"

namespace ui {

KeyboardLayout::KeyboardLayout(KeyRange range)
    : range_(range),
      rects_(static_cast<std::size_t>(key_count())),
      labels_(static_cast<std::size_t>(key_count())) {
    // White keys from the first C, octave by octave, then the black keys in the slots between.
    for (int i = 0; range_.first + 12 * (i / 7) + white_key_to_semitones(i % 7) <= range_.last;
         ++i) {
        white_key_ids_.push_back(12 * (i / 7) + white_key_to_semitones(i % 7));
    }
    for (int i = 0; i < static_cast<int>(white_key_ids_.size()); ++i) {
        if (!BLACK_KEYS[static_cast<std::size_t>(i % 7)].empty()) {
            const KeyId id = 12 * (i / 7) + black_key_to_semitones(i % 7);
            if (id < key_count()) {
                black_key_ids_.push_back(id);
            }
        }
    }
}

namespace {

// A label's size: a tenth or so of its key's height, as the piano tab's octave draws it. On a
// keyboard of more octaves the keys are narrow: there a label shrinks to fit its key, and is left
// out when that leaves it too small to read.
int label_size(double key_height, double key_width, double glyphs, bool narrow_keys) {
    const double size = key_height * 0.08;
    const double fits = key_width * 0.9 / glyphs;
    if (!narrow_keys || size <= fits) {
        return static_cast<int>(size);
    }
    return fits >= 6 ? static_cast<int>(fits) : 0;
}

}  // namespace

KeyboardLayout::KeyboardLayout(double width, double height, KeyRange range)
    : KeyboardLayout(range) {
    drawn_ = true;
    const bool many_octaves = key_count() > 12;
    const double key_width = width / static_cast<double>(white_key_ids_.size());
    const double key_height = height;
    const double black_key_width = key_width * 0.65;
    const double black_key_height = height * 0.6;

    for (std::size_t i = 0; i < white_key_ids_.size(); ++i) {
        const double x = static_cast<double>(i) * key_width;
        const auto id = static_cast<std::size_t>(white_key_ids_[i]);
        rects_[id] = {x, 0, x + key_width, key_height};
        labels_[id] = {WHITE_KEYS[i % 7], x + key_width / 2, key_height - 20,
                       label_size(key_height, key_width, 1, many_octaves), false};
    }
    // A black key sits on the right edge of the white key a semitone below it.
    for (const KeyId black : black_key_ids_) {
        std::size_t left = 0;
        while (white_key_ids_[left] != black - 1) {
            ++left;
        }
        const double x = static_cast<double>(left + 1) * key_width - black_key_width / 2;
        const auto id = static_cast<std::size_t>(black);
        rects_[id] = {x, 0, x + black_key_width, black_key_height};
        labels_[id] = {BLACK_KEYS[left % 7], x + black_key_width / 2, black_key_height - 20,
                       label_size(black_key_height, black_key_width, 2, many_octaves), true};
    }
}

std::optional<KeyId> KeyboardLayout::key_of(int note) const {
    if (note < range_.first || note > range_.last) {
        return std::nullopt;
    }
    return note - range_.first;
}

std::optional<KeyId> KeyboardLayout::find_key(double x, double y) const {
    if (!drawn_) {
        return std::nullopt;
    }
    for (KeyId id : black_key_ids_) {
        if (point_in_rect(x, y, rect(id))) {
            return id;
        }
    }
    for (KeyId id : white_key_ids_) {
        if (point_in_rect(x, y, rect(id))) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace ui
