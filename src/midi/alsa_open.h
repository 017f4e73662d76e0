#pragma once

#include <alsa/asoundlib.h>

#include <memory>

#include "midi/port_watch.h"

namespace midi {

// Opens a client of the kernel's sequencer, nonblocking, for `streams` (SND_SEQ_OPEN_*). Returns
// a negative error code for snd_strerror when it cannot; ALSA says nothing on stderr then.
[[nodiscard]] int open_kernel_sequencer(snd_seq_t** seq, int streams);

// The program's own client, told by the sequencer when ports and clients go.
[[nodiscard]] std::unique_ptr<SequencerLink> alsa_link();

}  // namespace midi
