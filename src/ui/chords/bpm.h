#pragma once

#include <QString>
#include <optional>

namespace ui {

// The tempo the form starts with, and the beat a chord played alone lasts while the typed tempo
// cannot be read.
inline constexpr int DEFAULT_BPM = 90;

// A tempo typed into the form: a whole number from midi::MIN_BPM to midi::MAX_BPM, spaces around
// it allowed, and full-width digits (as a Japanese input method types them) read as digits.
// Nothing otherwise.
[[nodiscard]] std::optional<int> parse_bpm(const QString& text);

}  // namespace ui
