// What rings an input's doorbell: built only with ALSA.
#include <gtest/gtest.h>

#include "midi/alsa_open.h"

namespace {

TEST(AlsaDoorbell, RingsForWhatTheReaderReadsAndNotForWhatItFiltersOut) {
    const struct {
        snd_seq_event_type_t type;
        bool rings;
    } cases[] = {
        {SND_SEQ_EVENT_NOTEON, true},
        {SND_SEQ_EVENT_NOTEOFF, true},
        {SND_SEQ_EVENT_CONTROLLER, true},
        {SND_SEQ_EVENT_PITCHBEND, true},
        {SND_SEQ_EVENT_PGMCHANGE, true},
        {SND_SEQ_EVENT_CHANPRESS, true},
        // Many keyboards send active sensing three times a second, and a clock may run: neither
        // reaches the program, and neither should keep its reader awake.
        {SND_SEQ_EVENT_SENSING, false},
        {SND_SEQ_EVENT_CLOCK, false},
        {SND_SEQ_EVENT_TICK, false},
        {SND_SEQ_EVENT_SYSEX, false},
        {SND_SEQ_EVENT_PORT_SUBSCRIBED, false},
        {SND_SEQ_EVENT_PORT_UNSUBSCRIBED, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(midi::rings_doorbell(c.type), c.rings) << static_cast<int>(c.type);
    }
}

}  // namespace
