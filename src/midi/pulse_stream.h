#pragma once

#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace midi {

// Sound for PulseAudio (and PipeWire's PulseAudio server), rendered on a thread of the stream's
// own in chunks of 2.9 ms into a stream that holds 13 ms.
//
// FluidSynth's own PulseAudio driver asks the server to hold exactly one period and writes a
// whole period at a time, so each write waits until the server has nearly run dry: whatever the
// period, only the sink's few milliseconds stand between a late render thread and a gap. Writing
// small chunks into a larger buffer keeps it nearly full instead, so a thread woken 10 ms late on
// a busy computer still finds sound queued, for the same latency.
class PulseStream {
public:
    // Fills the interleaved stereo buffer; called on the stream's thread.
    using Render = std::function<void(std::span<float> stereo)>;
    // Told, once, why the stream ended on its own (the server has gone).
    using Ended = std::function<void(const std::string& reason)>;

    // Connects to the server and starts rendering. Throws std::runtime_error with PulseAudio's
    // reason when it cannot be reached.
    PulseStream(int sample_rate, Render render, Ended on_ended);
    // Stops the thread and leaves the server.
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // The buffering, for what the program says.
    [[nodiscard]] std::string describe() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace midi
