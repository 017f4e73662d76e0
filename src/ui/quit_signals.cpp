#include "ui/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace ui {
namespace {

static_assert(QuitSignals::SIGNALS[0] == SIGINT && QuitSignals::SIGNALS[1] == SIGTERM &&
              QuitSignals::SIGNALS[2] == SIGHUP);

// The pipe's ends: the handler writes, the event loop reads.
int pipe_ends[2] = {-1, -1};
// The first quit signal received.
volatile sig_atomic_t first_signal = 0;

// Only what a signal handler may call: the process ends by the signal, as if never caught.
[[noreturn]] void end_now(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

extern "C" void on_signal(int signal) {
    if (first_signal != 0) {
        end_now(first_signal);  // asked again: whatever closing is doing, the program ends now
    }
    first_signal = signal;
    // Closing returns within milliseconds; should anything hold it up, the program still ends
    // by the signal a second later.
    alarm(QuitSignals::DEADLINE_SECONDS);
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // Nothing to do if the pipe is full: a quit is already on its way.
    [[maybe_unused]] const ssize_t written = write(pipe_ends[1], &number, 1);
    errno = saved;
}

extern "C" void on_deadline(int) {
    end_now(first_signal != 0 ? first_signal : SIGTERM);
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (pipe(pipe_ends) != 0) {
        throw std::runtime_error("no pipe for the quit signals");
    }
    for (int end : pipe_ends) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, O_NONBLOCK);  // a full pipe never blocks the handler
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_ends[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::on_readable);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : SIGNALS) {
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = on_deadline;
    sigaction(SIGALRM, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    // Until the process ends, a late signal is still written to the pipe rather than killing
    // the program half closed; the pipe stays open for it.
    notifier_.reset();
}

void QuitSignals::on_readable() {
    unsigned char numbers[16];
    const ssize_t count = read(pipe_ends[0], numbers, sizeof numbers);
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
