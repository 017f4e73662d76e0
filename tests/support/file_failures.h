#pragma once

// What saving tests share: reading and writing files, and the ways the system refuses a write.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <csignal>

namespace support {

// File access as an ordinary user for the scope, when the test runs as root (whom no folder's
// permissions stop). For this thread only: what it opens and renames.
class AsUnprivilegedUser {
public:
    AsUnprivilegedUser() : was_root_(geteuid() == 0) {
        if (was_root_) {
            setfsuid(65534);
        }
    }
    ~AsUnprivilegedUser() {
        if (was_root_) {
            setfsuid(0);
        }
    }

private:
    bool was_root_;
};

inline QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

// Lets no file grow beyond `bytes` for the scope, as a full disk or a quota would; the write
// that goes beyond fails instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit limited{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

}  // namespace support
