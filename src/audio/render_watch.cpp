/*
 * Polls the counter on its own thread and calls back once if it stands still.
 */
#include "audio/render_watch.h"

namespace audio {

RenderWatch::RenderWatch(const std::atomic<std::uint64_t>& rendered,
                         std::function<void()> on_stalled, midi::Clock& clock)
    : thread_([&rendered, &clock, on_stalled = std::move(on_stalled)](std::stop_token stop) {
          std::uint64_t seen = rendered.load(std::memory_order_relaxed);
          midi::Clock::time_point last_progress = clock.now();
          for (midi::Clock::time_point next = last_progress + INTERVAL;
               clock.sleep_until(next, stop); next += INTERVAL) {
              const std::uint64_t count = rendered.load(std::memory_order_relaxed);
              if (count != seen) {
                  seen = count;
                  last_progress = next;
              } else if (next - last_progress >= STALL) {
                  // Four looks in a row without a change lead here (4 × 250 ms reaches STALL). The
                  // callback must not destroy the watch, whose thread would then join itself.
                  on_stalled();
                  return;
              }
          }
      }) {}

}  // namespace audio
