#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <memory>

namespace ui {

// SIGINT (Ctrl+C in a terminal), SIGTERM and SIGHUP, turned into a request on the event loop, so
// that the program closes as it does when its window is closed: notes ended, the output closed,
// PortMidi terminated. The handler itself only writes the signal's number to a pipe, which is all
// a signal handler may safely do; the event loop reads it. Should closing not have ended the
// program a second later, or a second quit signal come, the program ends by the first signal at
// once. One object at a time.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<int, 3> SIGNALS{2 /* SIGINT */, 15 /* SIGTERM */, 1 /* SIGHUP */};
    static constexpr unsigned DEADLINE_SECONDS = 1;

    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // The first signal received, or 0.
    [[nodiscard]] int received() const { return received_; }

    // Ends the process by `signal` with its default action, so that whoever started the program
    // learns that the signal stopped it. Only after everything has been closed.
    [[noreturn]] static void end_by(int signal);

signals:
    // On the event loop, once for the first signal.
    void quit_requested(int signal);

private:
    void on_readable();

    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace ui
