#pragma once

#include <functional>
#include <string>

namespace midi {

// Told why, from any thread, when an output stops sounding of its own accord.
using FailureHandler = std::function<void(const std::string& reason)>;

// Where the program's MIDI messages go: the PortMidi port in the program, a recorder in tests.
// Each call sends its message at once; timing is the caller's business. Everything goes out on
// the first channel but the notes sent with channel_note_on/off.
class Output {
public:
    virtual ~Output() = default;
    virtual void set_instrument(int program) = 0;
    virtual void note_on(int note, int velocity) = 0;
    virtual void note_off(int note, int velocity) = 0;
    // A note on channel 0..15, counted from 0: the metronome's clicks go to General MIDI's
    // percussion, channel 9.
    virtual void channel_note_on(int channel, int note, int velocity) = 0;
    virtual void channel_note_off(int channel, int note, int velocity) = 0;
    // The program of channel 0..15, counted from 0.
    virtual void channel_set_instrument(int channel, int program) = 0;
    // Controller 0..127 set to 0..127; the sustain pedal is controller 64.
    virtual void control_change(int controller, int value) = 0;
    // 0..16383, 8192 in the middle.
    virtual void pitch_bend(int value) = 0;
    // Releases the device; no message is sent after it.
    virtual void close() = 0;
    // Asks to be told, once, should the output stop sounding while open (an audio output whose
    // server has gone); at once if it already has. Nothing is reported after close(). Outputs
    // that report failures otherwise (PortMidi's, as each write fails) ignore it.
    virtual void watch(FailureHandler) {}
};

// Sends nothing: where notes go when there is nothing to play them.
class NoOutput final : public Output {
public:
    void set_instrument(int) override {}
    void note_on(int, int) override {}
    void note_off(int, int) override {}
    void channel_note_on(int, int, int) override {}
    void channel_note_off(int, int, int) override {}
    void channel_set_instrument(int, int) override {}
    void control_change(int, int) override {}
    void pitch_bend(int) override {}
    void close() override {}
};

}  // namespace midi
