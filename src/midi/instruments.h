#pragma once

#include <array>
#include <string_view>

namespace midi {

struct Instrument {
    std::string_view name;
    int program;  // General MIDI, 0-based
};

// The instrument drop-down lists these in this order.
inline constexpr std::array<Instrument, 8> INSTRUMENTS{{
    {"ピアノ", 0},
    {"エレクトリックピアノ", 4},
    {"オルガン", 16},
    {"ギター", 24},
    {"バイオリン", 40},
    {"トランペット", 56},
    {"サックス", 64},
    {"フルート", 73},
}};

// The program of an instrument name, or 0 (piano) for a name the table does not know.
[[nodiscard]] constexpr int instrument_program(std::string_view name) {
    for (const Instrument& instrument : INSTRUMENTS) {
        if (instrument.name == name) {
            return instrument.program;
        }
    }
    return 0;
}

}  // namespace midi
