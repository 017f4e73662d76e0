/*
 * Asks where to save, writes a progression as a MIDI file and reports the result. save_midi()
 * builds the bytes, gets a path from ask_save_path(), which completes it through with_suffix(),
 * and passes the outcome of the write to tell_saved().
 */
#include "ui/files/save.h"

#include <QFileInfo>

#include "formats/midi_file.h"
#include "midi/file_write.h"
#include "midi/instruments.h"
#include "ui/files/file_reason.h"

namespace ui {

// The dialog asked about replacing the name as typed, not the one with the suffix, so that
// question is asked here.
std::optional<QString> with_suffix(Dialogs& dialogs, QString path, const QString& suffix) {
    // Any suffix counts, not just the expected one: "song" becomes "song.mid", while "take.1" is
    // kept as typed.
    if (!QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    path += QLatin1Char('.') + suffix;
    if (!QFileInfo::exists(path) ||
        dialogs.confirm(REPLACE_TITLE,
                        QStringLiteral("%1 はすでに存在します。\n置き換えますか？").arg(path))) {
        return path;
    }
    return std::nullopt;
}

std::optional<QString> ask_save_path(Dialogs& dialogs, const QString& default_suffix,
                                     const QString& filter) {
    // Declining to replace a file brings the dialog back. The loop ends with a usable path or a
    // cancelled dialog, and an empty path counts as cancelling.
    for (;;) {
        const std::optional<QString> path = dialogs.ask_save_path(default_suffix, filter);
        if (!path || path->isEmpty()) {
            return std::nullopt;
        }
        if (std::optional<QString> completed = with_suffix(dialogs, *path, default_suffix)) {
            return completed;
        }
    }
}

void tell_saved(Dialogs& dialogs, const QString& path, const std::optional<QString>& failure) {
    if (failure) {
        dialogs.error(SAVE_FAILED_TITLE, QStringLiteral("%1 に保存できませんでした。\n理由: %2")
                                             .arg(path, file_reason(*failure)));
        return;
    }
    dialogs.information(SAVED_TITLE, path + QStringLiteral(" に保存しました。"));
}

void save_midi(const theory::SheetChords& chords, int bpm, std::string_view instrument,
               Dialogs& dialogs, theory::Voicing voicing, theory::Pattern pattern) {
    const formats::Bytes bytes = formats::build_midi_file(
        chords, midi::instrument_program(instrument), bpm, voicing, pattern);
    const std::optional<QString> path =
        ask_save_path(dialogs, QStringLiteral("mid"), QStringLiteral("MIDIファイル (*.mid)"));
    if (path) {
        // The write returns a reason only when it fails, which is how tell_saved() chooses between
        // its two boxes.
        tell_saved(dialogs, *path, midi::write_file_atomically(*path, bytes));
    }
}

}  // namespace ui
