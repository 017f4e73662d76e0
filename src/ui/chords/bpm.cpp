#include "ui/chords/bpm.h"

#include "midi/playback.h"

namespace ui {

std::optional<int> parse_bpm(const QString& text) {
    const QString trimmed = text.trimmed();  // also drops the full-width space U+3000
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    int value = 0;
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
        if (value > midi::MAX_BPM) {  // also keeps a long run of digits from overflowing
            return std::nullopt;
        }
    }
    if (value < midi::MIN_BPM) {
        return std::nullopt;
    }
    return value;
}

}  // namespace ui
