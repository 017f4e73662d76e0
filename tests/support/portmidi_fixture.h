#pragma once

// The double of PortMidi's functions behind a fixture, and the bytes it records: what the tests of
// ports, inputs and the catalogue share.
#include <gtest/gtest.h>

#include <vector>

#include "doubles/fake_portmidi.h"

namespace support {

using Written = std::vector<fake_portmidi::Bytes>;

class PortMidiTest : public testing::Test {
protected:
    void SetUp() override { fake_portmidi::reset(); }
    fake_portmidi::State& pm() { return fake_portmidi::state(); }
};

}  // namespace support
