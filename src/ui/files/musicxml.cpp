/*
 * Exports a notated progression as MusicXML: the document is built in memory, the user picks a
 * path, and the result of an atomic write goes to tell_saved().
 */
#include "ui/files/musicxml.h"

#include <cstdint>
#include <optional>
#include <span>

#include "midi/file_write.h"
#include "ui/files/save.h"

namespace ui {

void save_musicxml(const formats::NotatedProgression& progression, Dialogs& dialogs) {
    const QByteArray bytes = formats::build_musicxml(progression);
    const std::optional<QString> path =
        ask_save_path(dialogs, QStringLiteral("musicxml"), QStringLiteral("MusicXML (*.musicxml)"));
    // Cancelling gives no path, so nothing is written or reported.
    if (path) {
        tell_saved(dialogs, *path,
                   midi::write_file_atomically(
                       *path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        static_cast<std::size_t>(bytes.size()))));
    }
}

}  // namespace ui
