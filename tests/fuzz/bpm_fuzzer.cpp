// The form's tempo reading on any text, against a plain reference: after trimming and turning
// full-width digits into ASCII, a run of digits worth MIN_BPM to MAX_BPM, and nothing else.
#include <QString>
#include <charconv>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "midi/playback.h"
#include "ui/chords/bpm.h"

namespace {

std::optional<int> reference(const QString& text) {
    std::string digits;
    for (QChar c : text.trimmed()) {
        if (c >= u'0' && c <= u'9') {
            digits += static_cast<char>(c.unicode());
        } else if (c >= u'\uFF10' && c <= u'\uFF19') {
            digits += static_cast<char>('0' + (c.unicode() - 0xFF10));
        } else {
            return std::nullopt;
        }
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value < midi::MIN_BPM || value > midi::MAX_BPM) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<int> bpm = ui::parse_bpm(text);
    FUZZ_CHECK(!bpm || (*bpm >= midi::MIN_BPM && *bpm <= midi::MAX_BPM));
    FUZZ_CHECK(bpm == reference(text));
    return 0;
}
