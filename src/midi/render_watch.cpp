/*
 * Samples a render counter every INTERVAL on a thread of its own and reports, at most once, that
 * it has stood still for at least STALL.
 */
#include "midi/render_watch.h"

namespace midi {

// The counter and the clock are captured by reference, so both must outlive the thread.
RenderWatch::RenderWatch(const std::atomic<std::uint64_t>& rendered,
                         std::function<void()> on_stalled, Clock& clock)
    : thread_([&rendered, &clock, on_stalled = std::move(on_stalled)](std::stop_token stop) {
          std::uint64_t seen = rendered.load(std::memory_order_relaxed);
          Clock::time_point last_progress = clock.now();
          for (Clock::time_point next = last_progress + INTERVAL;
               clock.sleep_until(next, stop); next += INTERVAL) {
              const std::uint64_t count = rendered.load(std::memory_order_relaxed);
              if (count != seen) {
                  seen = count;
                  last_progress = next;
              } else if (next - last_progress >= STALL) {
                  on_stalled();
                  return;
              }
          }
      }) {}

}  // namespace midi
