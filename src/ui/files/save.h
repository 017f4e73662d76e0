#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "theory/chord.h"
#include "theory/timeline.h"
#include "theory/voicing.h"
#include "ui/dialogs.h"

namespace ui {

inline const QString SAVED_TITLE = QStringLiteral("保存完了");
inline const QString SAVE_FAILED_TITLE = QStringLiteral("保存エラー");
inline const QString REPLACE_TITLE = QStringLiteral("上書きの確認");

// `path` as a save dialog gave it, with `suffix` added when it has none: nothing when that names
// an existing file the user would not have replaced (the dialog asked about the name as typed).
[[nodiscard]] std::optional<QString> with_suffix(Dialogs& dialogs, QString path,
                                                 const QString& suffix);

// Where to save, asked with the dialog: nothing when the user cancels. A name given without a
// suffix gets `default_suffix`; should a file of that name exist, the user is asked before it is
// replaced, and asked for another name otherwise.
[[nodiscard]] std::optional<QString> ask_save_path(Dialogs& dialogs, const QString& default_suffix,
                                                   const QString& filter);

// Tells the user how a save to `path` went: `failure` is the reason it failed, if it did.
void tell_saved(Dialogs& dialogs, const QString& path, const std::optional<QString>& failure);

// Builds the file for the chords, voiced and played in the pattern as playback plays them, asks
// where to save it and writes it, telling the user how it went. Cancelling the dialog writes and
// shows nothing.
void save_midi(const theory::SheetChords& chords, int bpm, std::string_view instrument,
               Dialogs& dialogs, theory::Voicing voicing = theory::Voicing::as_spelled,
               theory::Pattern pattern = theory::Pattern::block);

}  // namespace ui
