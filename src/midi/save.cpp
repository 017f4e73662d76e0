#include "midi/save.h"

#include <QFileInfo>
#include <QSaveFile>

#include "midi/instruments.h"
#include "midi/midi_file.h"

namespace midi {
namespace {

const QString SUFFIX = QStringLiteral("mid");

// Where to save, with the suffix added to a name typed without one. The dialog asked about
// replacing the name as typed, not the one with the suffix, so that question is asked here.
std::optional<QString> ask_path(Dialogs& dialogs) {
    for (;;) {
        std::optional<QString> path =
            dialogs.ask_save_path(SUFFIX, QStringLiteral("MIDIファイル (*.mid)"));
        if (!path || path->isEmpty()) {
            return std::nullopt;
        }
        if (!QFileInfo(*path).suffix().isEmpty()) {
            return path;
        }
        *path += QLatin1Char('.') + SUFFIX;
        if (!QFileInfo::exists(*path) ||
            dialogs.confirm(REPLACE_TITLE,
                            QStringLiteral("%1 はすでに存在します。\n置き換えますか？").arg(*path))) {
            return path;
        }
    }
}

}  // namespace

std::optional<QString> write_file_atomically(const QString& path,
                                             std::span<const std::uint8_t> bytes) {
    QSaveFile file(path);
    // Unbuffered, so that a write the disk refuses (full, over quota, over a size limit) fails
    // here. Buffered, it would fail only when flushed at commit, which Qt does not report: the old
    // file would be replaced by an empty one that commit() calls saved.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return file.errorString();
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

void save_midi(const theory::ChordList& chords, int bpm, std::string_view instrument,
               Dialogs& dialogs) {
    const Bytes bytes = build_midi_file(chords, instrument_program(instrument), bpm);

    const std::optional<QString> path = ask_path(dialogs);
    if (!path) {
        return;
    }
    if (const std::optional<QString> reason = write_file_atomically(*path, bytes)) {
        dialogs.error(SAVE_FAILED_TITLE,
                      QStringLiteral("%1 に保存できませんでした。\n理由: %2").arg(*path, *reason));
        return;
    }
    dialogs.information(SAVED_TITLE, *path + QStringLiteral(" に保存しました。"));
}

}  // namespace midi
