#pragma once

#include <stdexcept>
#include <string>

namespace midi {

// The start-up step that failed when the port could not be opened.
enum class StartupStep {
    initialise,
    find_device,
    device_is_output,
    open_device,
    first_program_change,
};

class StartupError : public std::runtime_error {
public:
    StartupError(StartupStep step, std::string reason);
    [[nodiscard]] StartupStep step() const { return step_; }
    // PortMidi's own words for the failure.
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    StartupStep step_;
    std::string reason_;
};

}  // namespace midi
