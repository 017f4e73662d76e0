#pragma once

namespace midi {

// Where the program's MIDI messages go: the PortMidi port in the program, a recorder in tests.
// Each call sends its message at once; timing is the caller's business.
class Output {
public:
    virtual ~Output() = default;
    virtual void set_instrument(int program) = 0;
    virtual void note_on(int note, int velocity) = 0;
    virtual void note_off(int note, int velocity) = 0;
    // Releases the device; no message is sent after it.
    virtual void close() = 0;
};

}  // namespace midi
