#include "midi/input_through.h"

#include <array>

namespace midi {
namespace {

constexpr int RELEASE_VELOCITY = 64;  // what a note on at velocity 0 means

// Controllers that "reset all controllers" leaves alone by MIDI's recommended practice, and where
// the program wants them.
constexpr int RESET_ALL_CONTROLLERS = 121;
struct Setting {
    int controller;
    int value;
};
constexpr std::array<Setting, 4> KEPT_THROUGH_RESET{{
    {7, 100},  // channel volume
    {10, 64},  // pan, in the middle
    {0, 0},    // bank select
    {32, 0},   // bank select, its fine part
}};

}  // namespace

InputThrough::InputThrough(SharedOutput& output, Changed on_changed)
    : output_(output), on_changed_(std::move(on_changed)) {}

void InputThrough::listen(KeysChanged on_keys) {
    const std::lock_guard lock(mutex_);
    on_keys_ = std::move(on_keys);
    told_keys_ = held_;
}

void InputThrough::receive(const InputMessage& message) {
    const std::lock_guard lock(mutex_);
    at_ = message.at;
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
                controllers_moved_ = true;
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

void InputThrough::lost() {
    const std::lock_guard lock(mutex_);
    const bool anything = held_.any() || sustained_.any();
    end_notes(output_);
    if (anything) {
        changed();
    }
}

void InputThrough::end_notes(Output& on) {
    for (int note = 0; note < 128; ++note) {
        if (held_.test(static_cast<std::size_t>(note))) {
            on.note_off(note, RELEASE_VELOCITY);
        }
    }
    if (pedal_down_) {
        on.control_change(SUSTAIN_PEDAL, 0);
    }
    held_.reset();
    sustained_.reset();
    pedal_down_ = false;
}

void InputThrough::end_all(Output& on, int program) {
    const bool anything = held_.any() || sustained_.any();
    end_notes(on);
    if (bend_ != PITCH_BEND_CENTRE) {
        on.pitch_bend(PITCH_BEND_CENTRE);
        bend_ = PITCH_BEND_CENTRE;
    }
    if (controllers_moved_) {
        on.control_change(RESET_ALL_CONTROLLERS, 0);
        for (const Setting& setting : KEPT_THROUGH_RESET) {
            on.control_change(setting.controller, setting.value);
        }
        on.set_instrument(program);  // a bank takes effect only with a program change
        controllers_moved_ = false;
    }
    if (anything) {
        changed();
    }
}

void InputThrough::end_all(int program) {
    const std::lock_guard lock(mutex_);
    end_all(output_, program);
}

std::unique_ptr<Output> InputThrough::switch_output(std::unique_ptr<Output> next, int program) {
    const std::lock_guard lock(mutex_);
    std::unique_ptr<Output> old = output_.replace(std::move(next));
    NoOutput nowhere;  // no output was in use to play what the input left sounding
    end_all(old ? *old : nowhere, program);
    return old;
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
    if (on_keys_ && told_keys_ != held_) {
        told_keys_ = held_;
        on_keys_(held_, at_);
    }
}

}  // namespace midi
