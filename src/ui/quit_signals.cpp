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

extern "C" void on_signal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // Nothing to do if the pipe is full: a quit is already on its way.
    [[maybe_unused]] const ssize_t written = write(pipe_ends[1], &number, 1);
    errno = saved;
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
