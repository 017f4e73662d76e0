#include "midi/input_through.h"

#include "midi/messages.h"

namespace midi {
namespace {

constexpr int RELEASE_VELOCITY = 64;  // what a note on at velocity 0 means

}  // namespace

InputThrough::InputThrough(Output& output, Changed on_changed)
    : output_(output), on_changed_(std::move(on_changed)) {}

void InputThrough::receive(const InputMessage& message) {
    const std::lock_guard lock(mutex_);
    const int data1 = data_byte(message.data1);
    const int data2 = data_byte(message.data2);
    switch (message.status & 0xF0) {
        case static_cast<int>(Status::note_on):
            if (data2 == 0) {
                note_off(data1, RELEASE_VELOCITY);
            } else {
                note_on(data1, data2);
            }
            break;
        case static_cast<int>(Status::note_off):
            note_off(data1, data2);
            break;
        case static_cast<int>(Status::control_change):
            if (data1 == SUSTAIN_PEDAL) {
                pedal(data2);
            } else {
                output_.control_change(data1, data2);
            }
            break;
        case static_cast<int>(Status::pitch_bend):
            bend_ = data1 | (data2 << 7);
            output_.pitch_bend(bend_);
            break;
        default:
            break;
    }
}

void InputThrough::note_on(int note, int velocity) {
    const auto bit = static_cast<std::size_t>(note);
    if (held_.test(bit)) {
        return;  // a key already down is not struck again
    }
    // Struck again while the pedal holds it: its note off went out as the key came up, and the
    // synthesizer strikes it anew, as a piano does.
    sustained_.reset(bit);
    held_.set(bit);
    changed();
    output_.note_on(note, velocity);
}

void InputThrough::note_off(int note, int velocity) {
    const auto bit = static_cast<std::size_t>(note);
    if (!held_.test(bit)) {
        return;  // ended already, or never struck here
    }
    held_.reset(bit);
    if (pedal_down_) {
        sustained_.set(bit);
    }
    changed();
    output_.note_off(note, velocity);
}

void InputThrough::pedal(int value) {
    const bool down = value >= 64;
    if (down != pedal_down_) {
        pedal_down_ = down;
        if (!down && sustained_.any()) {
            sustained_.reset();
            changed();
        }
    }
    output_.control_change(SUSTAIN_PEDAL, value);
}

void InputThrough::end_all() {
    const std::lock_guard lock(mutex_);
    const bool anything = held_.any() || sustained_.any();
    for (int note = 0; note < 128; ++note) {
        if (held_.test(static_cast<std::size_t>(note))) {
            output_.note_off(note, RELEASE_VELOCITY);
        }
    }
    if (pedal_down_) {
        output_.control_change(SUSTAIN_PEDAL, 0);
    }
    if (bend_ != PITCH_BEND_CENTRE) {
        output_.pitch_bend(PITCH_BEND_CENTRE);
    }
    held_.reset();
    sustained_.reset();
    pedal_down_ = false;
    bend_ = PITCH_BEND_CENTRE;
    if (anything) {
        changed();
    }
}

std::vector<int> InputThrough::sounding() const {
    const std::lock_guard lock(mutex_);
    return sounding_locked();
}

std::vector<int> InputThrough::sounding_locked() const {
    std::vector<int> notes;
    const Notes all = held_ | sustained_;
    for (int note = 0; note < 128; ++note) {
        if (all.test(static_cast<std::size_t>(note))) {
            notes.push_back(note);
        }
    }
    return notes;
}

// Told before the output is sent to, so that whoever sees the message sent has been told.
void InputThrough::changed() {
    if (on_changed_) {
        on_changed_(sounding_locked());
    }
}

}  // namespace midi
