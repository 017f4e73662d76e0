#pragma once

namespace audio {

// As FluidSynth asks for its own render threads.
inline constexpr int REALTIME_PRIORITY = 60;

// Real-time scheduling for the calling thread: directly where the user may have it (root, an
// rtprio limit), else through the desktop's RealtimeKit. False where neither grants it; the
// audio stream's buffering still holds on an ordinary load then.
bool ask_for_realtime(int priority = REALTIME_PRIORITY);

}  // namespace audio
