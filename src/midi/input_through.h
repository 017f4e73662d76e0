#pragma once

#include <bitset>
#include <functional>
#include <mutex>
#include <vector>

#include "midi/input.h"
#include "midi/messages.h"
#include "midi/output.h"

namespace midi {

// Plays what a MIDI input sends through an output, on channel 0 whatever channel it came on, and
// keeps track of what it left sounding so that it can be ended.
//
// Notes go through at their own velocity; a note on at velocity 0 is a note off. The sustain
// pedal, the other controllers and pitch bend go through too; while the pedal is down, a
// released note goes on sounding until the pedal comes up. Anything else (program changes,
// aftertouch, clock, active sensing, SysEx) is left out and changes nothing.
class InputThrough {
public:
    // Told the notes sounding, lowest first, after every change; on the thread that delivers.
    using Changed = std::function<void(const std::vector<int>& sounding)>;

    InputThrough(Output& output, Changed on_changed);

    // Any thread: the input's reading thread.
    void receive(const InputMessage& message);
    // Ends what the input left sounding on the output: a note off for each key still down, the
    // pedal up, the pitch bend back to the middle. A key released later sends nothing.
    void end_all();
    [[nodiscard]] std::vector<int> sounding() const;

private:
    using Notes = std::bitset<128>;
    void note_on(int note, int velocity);
    void note_off(int note, int velocity);
    void pedal(int value);
    [[nodiscard]] std::vector<int> sounding_locked() const;
    void changed();

    Output& output_;
    Changed on_changed_;
    mutable std::mutex mutex_;
    Notes held_;       // keys down
    Notes sustained_;  // released while the pedal is down
    bool pedal_down_ = false;
    int bend_ = PITCH_BEND_CENTRE;
};

}  // namespace midi
