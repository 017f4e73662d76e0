// The sequencer where the program is built without ALSA: it cannot be asked.
#include "midi/alsa_sequencer.h"

namespace midi {

Sequencer system_sequencer() {
    return {};
}

}  // namespace midi
