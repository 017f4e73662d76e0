#pragma once

#include <chrono>
#include <functional>

namespace audio {

// Runs `job` on a thread of its own that nobody joins: what may be held up by a device or an
// audio server that does not answer (closing one of FluidSynth's drivers, connecting to the
// server) must hold up neither the caller nor the end of the program. Throws std::system_error
// when no thread can be had.
void run_in_background(std::function<void()> job);

// Waits, `within` at most, until every job run in the background has finished; false when one is
// still held up, and the program must then end without running its static destructors under it.
[[nodiscard]] bool finish_background_work(std::chrono::milliseconds within);

}  // namespace audio
