#include "midi/file_write.h"

#include <QSaveFile>

namespace midi {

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

}  // namespace midi
