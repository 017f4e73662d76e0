/*
 * Builds the message of an OpenError from the step that failed, the device's id and the reason
 * given, as in "there is no MIDI device 3: " followed by the reason.
 */
#include "midi/open_error.h"

#include "midi/midi_device.h"

namespace midi {
namespace {

std::string step_text(OpenStep step, int device) {
    const std::string name = device_text(device);
    switch (step) {
        case OpenStep::initialise:
            return "PortMidi could not be initialised";
        case OpenStep::find_device:
            return "there is no " + name;
        case OpenStep::device_is_output:
            return name + " is not an output";
        case OpenStep::device_is_input:
            return name + " is not an input";
        case OpenStep::open_device:
            return name + " could not be opened";
        case OpenStep::first_program_change:
            return "the first program change could not be sent to " + name;
    }
    return "MIDI output failed";
}

}  // namespace

// The base class is initialised first, so the message has copied the reason before reason_ moves
// it away.
OpenError::OpenError(OpenStep step, int device, std::string reason)
    : std::runtime_error(step_text(step, device) + ": " + reason),
      step_(step),
      reason_(std::move(reason)) {}

}  // namespace midi
