#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "midi/input.h"
#include "midi/messages.h"
#include "midi/shared_output.h"

namespace midi {

// Plays what a MIDI input sends through the shared output, on channel 0 whatever channel it came
// on, and keeps track of what it left sounding so that it can be ended.
//
// Notes go through at their own velocity; a note on at velocity 0 is a note off. The sustain
// pedal, the other controllers and pitch bend go through too; while the pedal is down, a
// released note goes on sounding until the pedal comes up. Anything else (program changes,
// aftertouch, clock, active sensing, SysEx) is left out and changes nothing.
class InputThrough {
public:
    // Told the notes sounding, lowest first, after every change; on the thread that delivers.
    using Changed = std::function<void(const std::vector<int>& sounding)>;

    // Told the keys down (not those the pedal holds) after every change, with the time of the
    // message that changed them; on the thread that delivers, in the through's order.
    using KeysChanged = std::function<void(const std::bitset<128>& keys, Clock::time_point at)>;

    InputThrough(SharedOutput& output, Changed on_changed);

    // Any thread: who is told of the keys from now on (nobody when empty).
    void listen(KeysChanged on_keys);

    // Any thread: the input's reading thread.
    void receive(const InputMessage& message);
    // Any thread: messages were lost, maybe a note off among them. Every note the input left
    // sounding ends and the pedal comes up: a short cut is better than a stuck note.
    void lost();
    // Ends what the input left sounding on the output in use: a note off for each key still
    // down, the pedal up, the pitch bend back to the middle; and if the input moved any other
    // controller (a volume, the modulation wheel, a bank), every controller reset (121), then
    // what that reset leaves alone set back: volume 100, pan in the middle, bank 0 and
    // `program`. A key released later sends nothing.
    void end_all(int program);
    // Puts `next` in use while the input's messages wait, then ends on the output it replaced
    // what the input left there, as end_all() does; hands that output back, still open. A
    // message read meanwhile goes to the new output once it is in use, so nothing the input
    // plays is split between the two.
    [[nodiscard]] std::unique_ptr<Output> switch_output(std::unique_ptr<Output> next, int program);
    [[nodiscard]] std::vector<int> sounding() const;

private:
    using Notes = std::bitset<128>;
    void note_on(int note, int velocity);
    void note_off(int note, int velocity);
    void pedal(int value);
    void end_notes(Output& on);
    void end_all(Output& on, int program);
    [[nodiscard]] std::vector<int> sounding_locked() const;
    // Tells of what sounds, and of the keys when they changed since last told.
    void changed();

    SharedOutput& output_;
    Changed on_changed_;
    mutable std::mutex mutex_;
    KeysChanged on_keys_;
    Clock::time_point at_{};  // of the message read last
    Notes told_keys_;
    Notes held_;       // keys down
    Notes sustained_;  // released while the pedal is down
    bool pedal_down_ = false;
    int bend_ = PITCH_BEND_CENTRE;
    bool controllers_moved_ = false;  // any but the pedal
};

}  // namespace midi
