#pragma once

#include <QString>
#include <optional>
#include <span>
#include <string_view>

#include "midi/dialogs.h"
#include "theory/chord.h"

namespace midi {

inline const QString SAVED_TITLE = QStringLiteral("保存完了");
inline const QString SAVE_FAILED_TITLE = QStringLiteral("保存エラー");
inline const QString REPLACE_TITLE = QStringLiteral("上書きの確認");

// Writes the bytes to a temporary file beside `path` and renames it into place, so that whatever
// fails (opening, writing, committing, renaming) leaves no truncated file and keeps what was
// there. Returns the reason on failure.
[[nodiscard]] std::optional<QString> write_file_atomically(const QString& path,
                                                           std::span<const std::uint8_t> bytes);

// Builds the file for the chords, asks where to save it and writes it, telling the user how it
// went. A name given without ".mid" gets it; should a file of that name exist, the user is asked
// before it is replaced, and asked for another name otherwise. Cancelling the dialog writes and
// shows nothing.
void save_midi(const theory::ChordList& chords, int bpm, std::string_view instrument,
               Dialogs& dialogs);

}  // namespace midi
