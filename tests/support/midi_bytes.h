#pragma once

// A Standard MIDI File built by hand, for the readers' tests: the header, then each track's
// bytes as given.
#include <cstdint>
#include <vector>

#include "midi/midi_file.h"

namespace support {

inline midi::Bytes file_of(std::uint16_t format, const std::vector<midi::Bytes>& tracks,
                           std::uint16_t division = 96) {
    midi::Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    midi::append_be16(out, format);
    midi::append_be16(out, static_cast<std::uint16_t>(tracks.size()));
    midi::append_be16(out, division);
    for (const midi::Bytes& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        midi::append_be32(out, static_cast<std::uint32_t>(track.size()));
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

}  // namespace support
