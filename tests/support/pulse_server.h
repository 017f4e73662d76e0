#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace support {

// A PulseAudio server of the test's own, with a null sink, for the built-in synthesizer to play
// into; PULSE_SERVER points at it for the test's lifetime. The test may kill it, as when a
// desktop's audio server quits or crashes, or stop it and let it go on, as when it hangs.
class PulseServer {
public:
    enum class Sink {
        // PulseAudio 16's null sink as it comes: rewinding with no one recording its monitor, it
        // stops asking a low-latency stream for more for a while, which no sound card does.
        stock,
        // Without rewinds, for measurements that need the sink to ask steadily.
        steady,
    };

    explicit PulseServer(Sink sink = Sink::stock)
        : saved_(qgetenv("PULSE_SERVER")), had_saved_(qEnvironmentVariableIsSet("PULSE_SERVER")) {
        const QString socket = dir_.filePath(QStringLiteral("native"));
        const QString config = dir_.filePath(QStringLiteral("rig.pa"));
        {
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly)) {
                error_ = QStringLiteral("cannot write ") + config;
                return;
            }
            file.write(
                QStringLiteral("load-module module-null-sink sink_name=rig%1\n"
                               "load-module module-native-protocol-unix "
                               "auth-anonymous=1 socket=%2\n"
                               "set-default-sink rig\n")
                    .arg(sink == Sink::steady ? QStringLiteral(" norewinds=1") : QString(), socket)
                    .toUtf8());
        }
        start(config);
        if (!error_.isEmpty()) {
            return;
        }
        for (int i = 0; i < 200 && !QFile::exists(socket); ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                error_ = QStringLiteral("pulseaudio ended at start");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!QFile::exists(socket)) {
            error_ = QStringLiteral("pulseaudio made no socket");
            return;
        }
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    }
    ~PulseServer() {
        resume();  // a stopped process ends only once it runs again
        kill();
        if (had_saved_) {
            qputenv("PULSE_SERVER", saved_);
        } else {
            qunsetenv("PULSE_SERVER");
        }
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty once the server is up.
    [[nodiscard]] const QString& error() const { return error_; }
    // Its process, for a program of the test's own to kill.
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Stops the server as a hung one is: its clients' connections stay open and nothing answers.
    void stop() { signal(SIGSTOP); }
    void resume() { signal(SIGCONT); }

    // Ends the server at once, without a word to its clients.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

private:
    void signal(int number) {
        if (pid_ > 0) {
            ::kill(pid_, number);
        }
    }

    // Started with a plain fork rather than QProcess, whose child shares the test's memory until
    // it executes (vfork-style) and so runs inside ThreadSanitizer's picture of the test's main
    // thread, after which TSan no longer sees that thread take its locks. Everything the child
    // needs is made before the fork; the child only makes system calls.
    void start(const QString& config) {
        const QByteArray program =
            QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).toLocal8Bit();
        if (program.isEmpty()) {
            error_ = QStringLiteral("pulseaudio is not installed");
            return;
        }
        const QByteArray home = dir_.path().toLocal8Bit();
        const QByteArray file = config.toLocal8Bit();
        std::vector<QByteArray> env_strings;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const QByteArray variable(*entry);
            if (!variable.startsWith("HOME=") && !variable.startsWith("XDG_RUNTIME_DIR=") &&
                !variable.startsWith("PULSE_SERVER=")) {
                env_strings.push_back(variable);
            }
        }
        env_strings.push_back("HOME=" + home);
        env_strings.push_back("XDG_RUNTIME_DIR=" + home);
        std::vector<char*> envp;
        for (QByteArray& variable : env_strings) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        // Scheduled as a desktop's server is (real-time where it may be), so that a busy
        // computer delays it no more than it would at home.
        const std::array<const char*, 11> args{"pulseaudio",
                                               "-n",
                                               "--daemonize=no",
                                               "--exit-idle-time=-1",
                                               "--use-pid-file=no",
                                               "--log-level=error",
                                               "--high-priority=yes",
                                               "--realtime=yes",
                                               "-F",
                                               file.constData(),
                                               nullptr};
        const pid_t parent = getpid();
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = fork();
        if (pid_ == 0) {
            // Nothing of the test's own: should the test die, the server goes with it rather
            // than hold the test's output open for CTest to wait on.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent || null < 0) {
                _exit(127);
            }
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execve(program.constData(), const_cast<char* const*>(args.data()), envp.data());
            _exit(127);
        }
        if (null >= 0) {
            close(null);
        }
        if (pid_ < 0) {
            pid_ = 0;
            error_ = QStringLiteral("cannot fork: ") + QString::fromLocal8Bit(strerror(errno));
        }
    }

    QTemporaryDir dir_;
    pid_t pid_ = 0;
    QString error_;
    QByteArray saved_;
    bool had_saved_;
};

}  // namespace support
