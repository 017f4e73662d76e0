#include "theory/tempo.h"

namespace theory {

std::optional<int> read_tempo(std::string_view digits) {
    // U+FF10 to U+FF19 in UTF-8: EF BC 90 to EF BC 99.
    constexpr std::string_view FULL_WIDTH_LEAD = "\xEF\xBC";
    if (digits.empty()) {
        return std::nullopt;
    }
    int value = 0;
    while (!digits.empty()) {
        int digit = -1;
        if (digits.front() >= '0' && digits.front() <= '9') {
            digit = digits.front() - '0';
            digits.remove_prefix(1);
        } else if (digits.size() >= 3 && digits.starts_with(FULL_WIDTH_LEAD) &&
                   static_cast<unsigned char>(digits[2]) >= 0x90 &&
                   static_cast<unsigned char>(digits[2]) <= 0x99) {
            digit = static_cast<unsigned char>(digits[2]) - 0x90;
            digits.remove_prefix(3);
        } else {
            return std::nullopt;
        }
        value = value * 10 + digit;
        if (value > MAX_BPM) {  // also keeps a long run of digits from overflowing
            return std::nullopt;
        }
    }
    if (value < MIN_BPM) {
        return std::nullopt;
    }
    return value;
}

}  // namespace theory
