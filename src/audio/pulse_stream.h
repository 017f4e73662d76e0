#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace audio {

// The stream could not be had.
class PulseError : public std::runtime_error {
public:
    PulseError(const std::string& reason, bool no_answer)
        : std::runtime_error(reason), no_answer_(no_answer) {}
    // A server is there but did not answer in time (stopped, hung): any other way to it would
    // hang the same way.
    [[nodiscard]] bool no_answer() const { return no_answer_; }

private:
    bool no_answer_;
};

// Sound for PulseAudio (and PipeWire's PulseAudio server) through libpulse's asynchronous API:
// its own thread renders each time the server asks for more, in small pieces, into a stream
// that holds 14.5 ms, so a thread woken late on a busy computer still finds sound queued.
//
// Nothing here ever waits on the server after it has connected: a server that stops asking
// (paused, busy, its sink suspended) only leaves the stream quiet until it asks again, and
// closing returns at once whatever the server does. Only a connection or stream that has truly
// failed counts as the stream ending. Connecting is bounded on the caller's own clock, whatever
// libpulse does meanwhile.
class PulseStream {
public:
    // Fills the interleaved stereo buffer; called on the stream's thread.
    using Render = std::function<void(std::span<float> stereo)>;
    // Told, once, on the stream's thread, why the stream ended on its own (the server has gone).
    using Ended = std::function<void(const std::string& reason)>;

    // How long connecting may wait for the server's answers.
    static constexpr int CONNECT_TIMEOUT_MS = 2000;

    // Connects, on a thread of its own, and starts playing. Throws PulseError when the server
    // cannot be reached or does not answer within CONNECT_TIMEOUT_MS; a connection given up on
    // is torn down by its thread if libpulse ever lets it go (finish_background_work() counts it),
    // and never renders nor reports anything.
    PulseStream(int sample_rate, Render render, Ended on_ended);
    // Leaves the server at once; nothing is rendered or reported afterwards.
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // What the server agreed to hold for the stream, in frames.
    [[nodiscard]] int held_frames() const;
    // How often the server ran out of sound for it.
    [[nodiscard]] std::uint64_t underruns() const;
    // Every frame the server has asked for and been given.
    [[nodiscard]] std::uint64_t frames_written() const;
    // The buffering, for what the program says.
    [[nodiscard]] std::string describe() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // with the thread that connects it
};

}  // namespace audio
