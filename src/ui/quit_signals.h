#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <chrono>
#include <memory>

namespace ui {

// SIGINT (Ctrl+C in a terminal), SIGTERM and SIGHUP, turned into a request on the event loop, so
// that the program closes as it does when its window is closed: notes ended, the output closed,
// PortMidi terminated. Any sequence of them closes it once, as one does. The handler itself only
// writes the signal's number to two pipes, which is all a signal handler may safely do: the event
// loop reads one, a watchdog thread the other.
//
// The watchdog ends the program by the first signal at once only when closing is stuck: when
// it has not ended the program DEADLINE after the first signal, or SHORT_DEADLINE after a later
// one (a second Ctrl+C). Before it does, it says the program's last words (ending the notes
// still sounding on a MIDI device), since closing never got to. One object at a time.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<int, 3> SIGNALS{2 /* SIGINT */, 15 /* SIGTERM */, 1 /* SIGHUP */};
    static constexpr std::chrono::milliseconds DEADLINE{1000};
    static constexpr std::chrono::milliseconds SHORT_DEADLINE{250};
    // On the watchdog's thread, before the program ends without having closed.
    using LastWords = void (*)();

    explicit QuitSignals(LastWords last_words = nullptr, QObject* parent = nullptr);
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
