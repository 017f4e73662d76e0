#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "midi/clock.h"

namespace midi {

// One message from a MIDI input, as it came: its status byte (with the sender's channel), data
// bytes, and when the input received it, on the clock playback keeps time with.
struct InputMessage {
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    Clock::time_point at{};
};

// Told each message, in order, on the input's own thread.
using InputHandler = std::function<void(const InputMessage& message)>;

// What an input tells, on its own thread.
struct InputHandlers {
    InputHandler on_message;
    // Messages came faster than they were read and some were lost: a note off among them would
    // leave its note sounding.
    std::function<void()> on_lost;
    // Told once should the device fail (unplugged); nothing is read after.
    std::function<void(const std::string& reason)> on_failure;
    // What the messages are stamped by: steady_clock() when none.
    Clock* clock = nullptr;
};

// An open MIDI input: it tells the handlers it was opened with until it is closed.
class Input {
public:
    virtual ~Input() = default;
    // Once this returns, the handlers are told nothing more.
    virtual void close() = 0;
};

}  // namespace midi
