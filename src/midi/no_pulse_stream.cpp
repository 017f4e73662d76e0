// Where the program is built without PulseAudio, FluidSynth's own audio drivers play instead.
#include "midi/pulse_stream.h"

namespace midi {

struct PulseStream::Impl {};

PulseStream::PulseStream(int, Render, Ended) {
    throw std::runtime_error("built without PulseAudio");
}

PulseStream::~PulseStream() = default;

std::string PulseStream::describe() const {
    return {};
}

}  // namespace midi
