/*
 * Passes each MIDI message to the output in use, under one mutex that closing and replacing take
 * as well. An output handed back by a replacement therefore has no forwarded call still running in
 * it.
 */
#include "midi/shared_output.h"

namespace midi {

SharedOutput::SharedOutput(std::unique_ptr<Output> in_use) : in_use_(std::move(in_use)) {}

template <typename Send>
void SharedOutput::forward(Send send) {
    // Held while send runs, and not recursive: an output that called back into this object from a
    // message would deadlock.
    const std::lock_guard lock(mutex_);
    if (in_use_) {
        send(*in_use_);
    }
}

void SharedOutput::set_instrument(int program) {
    forward([=](Output& out) { out.set_instrument(program); });
}

void SharedOutput::note_on(int note, int velocity) {
    forward([=](Output& out) { out.note_on(note, velocity); });
}

void SharedOutput::note_off(int note, int velocity) {
    forward([=](Output& out) { out.note_off(note, velocity); });
}

void SharedOutput::channel_note_on(int channel, int note, int velocity) {
    forward([=](Output& out) { out.channel_note_on(channel, note, velocity); });
}

void SharedOutput::channel_note_off(int channel, int note, int velocity) {
    forward([=](Output& out) { out.channel_note_off(channel, note, velocity); });
}

void SharedOutput::channel_set_instrument(int channel, int program) {
    forward([=](Output& out) { out.channel_set_instrument(channel, program); });
}

void SharedOutput::control_change(int controller, int value) {
    forward([=](Output& out) { out.control_change(controller, value); });
}

void SharedOutput::pitch_bend(int value) {
    forward([=](Output& out) { out.pitch_bend(value); });
}

void SharedOutput::close() {
    const std::lock_guard lock(mutex_);
    if (in_use_) {
        in_use_->close();
        // Dropped once closed, so later messages find nothing and a second close has no effect.
        in_use_.reset();
    }
}

void SharedOutput::watch(FailureHandler on_failure) {
    // Capturing by reference is enough, as forward runs the lambda before it returns. With no
    // output in use the handler is not kept.
    forward([&](Output& out) { out.watch(std::move(on_failure)); });
}

std::unique_ptr<Output> SharedOutput::replace(std::unique_ptr<Output> next) {
    const std::lock_guard lock(mutex_);
    std::swap(in_use_, next);
    return next;
}

}  // namespace midi
