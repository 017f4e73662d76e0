#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <vector>

namespace support {

struct ProgramResult {
    int exit_code = -1;  // -1 when it could not be started or did not exit normally
    QByteArray output;   // what it wrote to its standard output
};

// Runs a program to its end and collects its standard output; its standard error stays the
// test's. posix_spawn rather than QProcess: QProcess's child shares the test's memory until it
// executes (vfork-style) and runs Qt's code in it, inside ThreadSanitizer's picture of the test's
// main thread, after which TSan no longer sees that thread take its locks.
inline ProgramResult run_program(const QString& program, const QStringList& arguments) {
    ProgramResult result;
    std::vector<QByteArray> strings{program.toLocal8Bit()};
    for (const QString& argument : arguments) {
        strings.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& string : strings) {
        argv.push_back(string.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (started != 0) {
        close(out[0]);
        return result;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            result.output.append(buffer, n);
        } else if (errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace support
