#include "ui/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ui {
namespace {

static_assert(QuitSignals::SIGNALS[0] == SIGINT && QuitSignals::SIGNALS[1] == SIGTERM &&
              QuitSignals::SIGNALS[2] == SIGHUP);

// The pipes' ends, [0] read and [1] written: the handler writes to both, the event loop reads one
// and the watchdog the other. They stay open until the process ends, so that a late signal is
// still only written down rather than killing the program half closed.
int to_loop[2] = {-1, -1};
int to_watchdog[2] = {-1, -1};
// The first quit signal received.
volatile sig_atomic_t first_signal = 0;
std::atomic<QuitSignals::LastWords> last_words{nullptr};

// Ends the process by the signal, as if it had never been caught; from any thread.
[[noreturn]] void end_now(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

extern "C" void on_signal(int signal) {
    const int saved = errno;
    if (first_signal == 0) {
        first_signal = signal;
    }
    const auto number = static_cast<unsigned char>(signal);
    // Nothing to do if a pipe is full: a quit is already on its way.
    [[maybe_unused]] ssize_t written = write(to_loop[1], &number, 1);
    written = write(to_watchdog[1], &number, 1);
    errno = saved;
}

// Reads what waits in the pipe, without waiting; true when anything did.
bool drain(int fd) {
    unsigned char numbers[16];
    bool any = false;
    while (read(fd, numbers, sizeof numbers) > 0) {
        any = true;
    }
    return any;
}

// Waits for the first signal, then gives closing its time: the program normally ends by the
// signal long before. Should it not, closing is stuck, and the program ends here.
void watch() {
    // The signals are handled on the other threads; this one only keeps time.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pollfd readable{to_watchdog[0], POLLIN, 0};
    while (poll(&readable, 1, -1) < 0 || !drain(to_watchdog[0])) {
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + QuitSignals::DEADLINE;
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (poll(&readable, 1, static_cast<int>(left.count())) > 0 && drain(to_watchdog[0])) {
            deadline = std::min(deadline, Clock::now() + QuitSignals::SHORT_DEADLINE);
        }
    }
    if (const QuitSignals::LastWords say = last_words.load()) {
        say();
    }
    end_now(first_signal != 0 ? first_signal : SIGTERM);
}

void open_pipe(int (&ends)[2]) {
    if (pipe(ends) != 0) {
        throw std::runtime_error("no pipe for the quit signals");
    }
    for (int end : ends) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, O_NONBLOCK);  // a full pipe never blocks the handler
    }
}

}  // namespace

QuitSignals::QuitSignals(LastWords last_words_hook, QObject* parent) : QObject(parent) {
    last_words = last_words_hook;
    if (to_loop[0] < 0) {
        open_pipe(to_loop);
        open_pipe(to_watchdog);
        // For the rest of the process: it only waits until a quit signal comes.
        std::thread(watch).detach();
    }
    drain(to_loop[0]);
    notifier_ = std::make_unique<QSocketNotifier>(to_loop[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::on_readable);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : SIGNALS) {
        sigaction(signal, &action, nullptr);
    }
}

QuitSignals::~QuitSignals() {
    notifier_.reset();
}

void QuitSignals::on_readable() {
    unsigned char numbers[16];
    const ssize_t count = read(to_loop[0], numbers, sizeof numbers);
    if (count > 0 && received_ == 0) {
        received_ = numbers[0];
        emit quit_requested(received_);
    }
}

void QuitSignals::end_by(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);  // should the signal be blocked
}

}  // namespace ui
