#pragma once

// A Standard MIDI File built by hand, for the readers' tests: the header, then each track's
// bytes as given.
#include <cstdint>
#include <vector>

#include "formats/midi_file.h"

namespace support {

inline formats::Bytes file_of(std::uint16_t format, const std::vector<formats::Bytes>& tracks,
                              std::uint16_t division = 96) {
    formats::Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    formats::append_be16(out, format);
    formats::append_be16(out, static_cast<std::uint16_t>(tracks.size()));
    formats::append_be16(out, division);
    for (const formats::Bytes& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        formats::append_be32(out, static_cast<std::uint32_t>(track.size()));
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

}  // namespace support
