#pragma once

#include <pthread.h>
#include <sys/types.h>

namespace audio {

// As FluidSynth asks for its own render threads.
inline constexpr int REALTIME_PRIORITY = 60;

// Real-time scheduling for a thread of the process (`thread` and its kernel id `tid`), asked for
// from another: directly where the user may have it (root, an rtprio limit), else through the
// desktop's RealtimeKit, whose answer over D-Bus may be slow. False where neither grants it; the
// audio stream's buffering still holds on an ordinary load then.
bool ask_for_realtime(pthread_t thread, pid_t tid, int priority = REALTIME_PRIORITY);

}  // namespace audio
