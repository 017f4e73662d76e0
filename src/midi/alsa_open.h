#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>
#include <vector>

#include "midi/port_watch.h"

namespace midi {

// Opens a client of the kernel's sequencer, nonblocking, for `streams` (SND_SEQ_OPEN_*). Returns
// a negative error code for snd_strerror when it cannot; ALSA says nothing on stderr then.
[[nodiscard]] int open_kernel_sequencer(snd_seq_t** seq, int streams);

// The program's own client, told by the sequencer when ports and clients go.
[[nodiscard]] std::unique_ptr<SequencerLink> alsa_link();

// The clients the program opens to read a port beside PortMidi's, which are not among the ports
// of this process that PortMidi reads with.
struct DoorbellClients {
    std::mutex mutex;
    std::vector<int> ids;
};

// A doorbell for what `sender` sends: a client of its own, its port subscribed to `sender`, and
// listed in `clients` while it is open. Nothing, and a word on stderr, when it cannot be made.
[[nodiscard]] std::unique_ptr<InputDoorbell> alsa_doorbell(
    const SequencerAddress& sender, std::shared_ptr<DoorbellClients> clients);

// Whether an event the doorbell's port reads rings it: not what PortMidi's input filters out
// (active sensing, clock, SysEx) nor the sequencer's own news of the subscription.
[[nodiscard]] bool rings_doorbell(snd_seq_event_type_t type);

}  // namespace midi
