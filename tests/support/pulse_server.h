#pragma once

#include <signal.h>
#include <sys/prctl.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

namespace support {

// A PulseAudio server of the test's own, with a null sink, for the built-in synthesizer to play
// into; PULSE_SERVER points at it for the test's lifetime. The test may kill it, as when a
// desktop's audio server quits or crashes.
class PulseServer {
public:
    PulseServer() : saved_(qgetenv("PULSE_SERVER")), had_saved_(qEnvironmentVariableIsSet("PULSE_SERVER")) {
        const QString socket = dir_.filePath(QStringLiteral("native"));
        const QString config = dir_.filePath(QStringLiteral("rig.pa"));
        {
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly)) {
                error_ = QStringLiteral("cannot write ") + config;
                return;
            }
            // Without rewinds: PulseAudio 16's null sink, rewinding with no one recording its
            // monitor, stops asking a low-latency stream for more after its first period, which
            // no sound card does.
            file.write(QStringLiteral("load-module module-null-sink sink_name=rig norewinds=1\n"
                                      "load-module module-native-protocol-unix "
                                      "auth-anonymous=1 socket=%1\n"
                                      "set-default-sink rig\n")
                           .arg(socket)
                           .toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        process_.setProcessEnvironment(env);
        // Nothing of the test's own: should the test die, the server goes with it rather than
        // hold the test's output open for CTest to wait on.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--log-level=error"), QStringLiteral("-F"), config});
        if (!process_.waitForStarted(10000)) {
            error_ = QStringLiteral("pulseaudio did not start: ") + process_.errorString();
            return;
        }
        for (int i = 0; i < 200 && !QFile::exists(socket); ++i) {
            if (process_.state() != QProcess::Running) {
                break;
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

    // Ends the server at once, without a word to its clients.
    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
    QByteArray saved_;
    bool had_saved_;
};

}  // namespace support
