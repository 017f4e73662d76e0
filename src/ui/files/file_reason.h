#pragma once

#include <QString>

namespace ui {

// Why a file could not be read or written, as the user is told it, from what the system said
// (Qt's or the C library's words for an error number): the common reasons (a read-only place, a
// full disk or quota, no permission, no such folder or file, a file too large) in Japanese
// alone, any other as a Japanese sentence with the system's own words after it.
[[nodiscard]] QString file_reason(const QString& system_reason);

}  // namespace ui
