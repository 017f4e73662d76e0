// Where the program is built without PulseAudio, FluidSynth's own audio drivers play instead.
#include "audio/pulse_stream.h"

namespace audio {

struct PulseStream::Impl {};

PulseStream::PulseStream(int, Render, Ended) {
    throw PulseError("built without PulseAudio", false);
}

PulseStream::~PulseStream() = default;

int PulseStream::held_frames() const {
    return 0;
}

std::uint64_t PulseStream::underruns() const {
    return 0;
}

std::uint64_t PulseStream::frames_written() const {
    return 0;
}

std::string PulseStream::describe() const {
    return {};
}

}  // namespace audio
