#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

namespace midi {

// Writes the bytes to a temporary file beside `path` and renames it into place, so that whatever
// fails (opening, writing, committing, renaming) leaves no truncated file and keeps what was
// there. Returns the reason on failure.
[[nodiscard]] std::optional<QString> write_file_atomically(const QString& path,
                                                           std::span<const std::uint8_t> bytes);

}  // namespace midi
