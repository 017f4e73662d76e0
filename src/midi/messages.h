#pragma once

#include <cstdint>

namespace midi {

enum class Status : std::uint8_t {
    note_off = 0x80,
    note_on = 0x90,
    control_change = 0xB0,
    program_change = 0xC0,
    pitch_bend = 0xE0,
};

// The program's messages go out on the first channel, the metronome's clicks aside.
inline constexpr std::uint8_t CHANNEL = 0;
inline constexpr int CHANNELS = 16;

struct ShortMessage {
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;  // unused by a program change
    std::uint8_t size;   // 2 or 3 bytes on the wire
};

// Data bytes keep to seven bits: a set top bit would read as a new status byte.
[[nodiscard]] constexpr std::uint8_t data_byte(int value) {
    return static_cast<std::uint8_t>(value & 0x7F);
}

[[nodiscard]] constexpr ShortMessage channel_message(Status status, int data1, int data2,
                                                     int channel = CHANNEL) {
    return {static_cast<std::uint8_t>(static_cast<std::uint8_t>(status) | (channel & 0x0F)),
            data_byte(data1), data_byte(data2), 3};
}

[[nodiscard]] constexpr ShortMessage program_change(int program, int channel = CHANNEL) {
    ShortMessage message = channel_message(Status::program_change, program, 0, channel);
    message.size = 2;
    return message;
}

[[nodiscard]] constexpr ShortMessage note_on(int note, int velocity, int channel = CHANNEL) {
    return channel_message(Status::note_on, note, velocity, channel);
}

[[nodiscard]] constexpr ShortMessage note_off(int note, int velocity, int channel = CHANNEL) {
    return channel_message(Status::note_off, note, velocity, channel);
}

[[nodiscard]] constexpr ShortMessage control_change(int controller, int value) {
    return channel_message(Status::control_change, controller, value);
}

// Seven bits at a time, the low ones first.
[[nodiscard]] constexpr ShortMessage pitch_bend(int value) {
    return channel_message(Status::pitch_bend, value, value >> 7);
}

inline constexpr int SUSTAIN_PEDAL = 64;
inline constexpr int PITCH_BEND_CENTRE = 8192;

}  // namespace midi
