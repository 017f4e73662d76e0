/*
 * Turns typed text into a positive whole number, taking ASCII and full-width digits alike, and
 * answers nothing for blank text, any other character, zero or a value beyond int's range.
 */
#include "ui/bpm.h"

namespace ui {

std::optional<int> parse_bpm(const QString& text) {
    const QString trimmed = text.trimmed();  // also drops the full-width space U+3000
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (const QChar c : trimmed) {
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c.unicode() - u'0';
        } else if (c >= u'\uFF10' && c <= u'\uFF19') {
            digit = c.unicode() - u'\uFF10';
        } else {
            return std::nullopt;
        }
        value = value * 10 + digit;
        // Tested after every digit, so value stays far below where long long would overflow.
        if (value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
    }
    if (value < 1) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace ui
