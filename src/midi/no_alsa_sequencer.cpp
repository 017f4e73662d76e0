// The sequencer's questions where the program is built without ALSA: they cannot be asked.
#include "midi/alsa_sequencer.h"

namespace midi {

bool can_ask_sequencer() {
    return false;
}

SequencerPorts sequencer_ports() {
    return {std::nullopt, "built without ALSA"};
}

}  // namespace midi
