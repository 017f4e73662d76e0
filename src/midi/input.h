#pragma once

#include <cstdint>
#include <functional>

namespace midi {

// One message from a MIDI input, as it came: its status byte (with the sender's channel) and
// data bytes.
struct InputMessage {
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// Told each message, in order, on the input's own thread.
using InputHandler = std::function<void(const InputMessage& message)>;

// An open MIDI input: its messages go to the handler it was opened with until it is closed.
class Input {
public:
    virtual ~Input() = default;
    // Once this returns, the handler is told nothing more.
    virtual void close() = 0;
};

}  // namespace midi
