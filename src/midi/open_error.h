#pragma once

#include <stdexcept>
#include <string>

namespace midi {

// The step that failed when a MIDI output could not be opened.
enum class OpenStep {
    initialise,
    find_device,
    device_is_output,
    device_is_input,
    open_device,
    first_program_change,
};

class OpenError : public std::runtime_error {
public:
    OpenError(OpenStep step, int device, std::string reason);
    [[nodiscard]] OpenStep step() const { return step_; }
    // PortMidi's own words for the failure.
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    OpenStep step_;
    std::string reason_;
};

}  // namespace midi
