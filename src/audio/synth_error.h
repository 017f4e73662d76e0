/*
 * An exception that carries a kind to branch on beside its text.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace audio {

// Why the built-in synthesizer cannot play.
class SynthError : public std::runtime_error {
public:
    enum class Kind { soundfont, audio_output, synthesizer };
    // The base copies `reason` before the member initializers run, so the move cannot empty it.
    SynthError(Kind kind, std::string reason)
        : std::runtime_error(reason), kind_(kind), reason_(std::move(reason)) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    Kind kind_;
    std::string reason_;
};

}  // namespace audio
