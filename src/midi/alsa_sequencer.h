#pragma once

#include <functional>
#include <memory>

#include "midi/port_watch.h"
#include "midi/through_port.h"

namespace midi {

// What the program asks the ALSA sequencer, and how; a test's data in tests.
struct Sequencer {
    // Who reads from which port, asked at start-up; empty where the build cannot ask.
    std::function<SequencerPorts()> ports;
    // The program's own client, which watches the ports inputs read; nothing where the build
    // has none.
    std::unique_ptr<SequencerLink> link;
};

// The ALSA sequencer (Linux, built with libasound). Where the build has no ALSA, neither can be
// asked.
[[nodiscard]] Sequencer system_sequencer();

}  // namespace midi
