#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "midi/clock.h"

namespace audio {

// Watches an audio render thread that counts what it renders, and says, once, when the count has
// stood still for a while: the audio output behind it has stopped (its device has gone), and the
// thread with it, without a word, as FluidSynth's own audio drivers do.
class RenderWatch {
public:
    // How often it looks, and how long the count may stand still: well beyond any scheduling
    // delay of a busy computer.
    static constexpr std::chrono::milliseconds INTERVAL{250};
    static constexpr std::chrono::milliseconds STALL{1000};

    // Starts watching on a thread of its own; `on_stalled` is called on it.
    RenderWatch(const std::atomic<std::uint64_t>& rendered, std::function<void()> on_stalled,
                midi::Clock& clock = midi::coarse_clock());
    // Stops at once; nothing is reported afterwards.
    ~RenderWatch() = default;

private:
    std::jthread thread_;
};

}  // namespace audio
