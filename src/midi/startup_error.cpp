/*
 * Joins the failed step and its reason into one message, such as "MIDI device 0 could not be
 * opened: busy".
 */
#include "midi/startup_error.h"

namespace midi {
namespace {

const char* step_text(StartupStep step) {
    switch (step) {
        case StartupStep::initialise:
            return "PortMidi could not be initialised";
        case StartupStep::find_device:
            return "there is no MIDI device 0";
        case StartupStep::device_is_output:
            return "MIDI device 0 is not an output";
        case StartupStep::open_device:
            return "MIDI device 0 could not be opened";
        case StartupStep::first_program_change:
            return "the first program change could not be sent";
    }
    // Reached only by a value outside the enumerators.
    return "MIDI start-up failed";
}

}  // namespace

// The base class is built first, so it reads the reason before reason_ moves it away.
StartupError::StartupError(StartupStep step, std::string reason)
    : std::runtime_error(std::string(step_text(step)) + ": " + reason),
      step_(step),
      reason_(std::move(reason)) {}

}  // namespace midi
