#pragma once

#include "midi/through_port.h"

namespace midi {

// Whether this build can ask the ALSA sequencer (Linux, built with libasound).
[[nodiscard]] bool can_ask_sequencer();

// Asks the ALSA sequencer for its ports and who reads from them; where the build has no ALSA,
// the answer is that it cannot be asked.
[[nodiscard]] SequencerPorts sequencer_ports();

}  // namespace midi
