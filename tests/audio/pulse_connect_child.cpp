// One connection of the built-in synthesizer's stream to a PulseAudio server that is killed at a
// given moment of it, in a process of its own: a connection left stuck inside libpulse (its loop
// spinning for good) stays with this process, which then ends as the program does, without it.
// Run by PulseConnect in audio_tests:
//
//     pulse_connect_child <server pid> <kill after, us; -1: once the opening has returned> <limit
//     ms>
//
// Prints one line of what came of it, as name=value pairs, the reason last.
#include <dlfcn.h>
#include <signal.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "audio/background.h"
#include "audio/fluidsynth_output.h"
#include "audio/pulse_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the opening came to, and what the stream told afterwards; shared with every thread that
// may still report into it.
struct Opening {
    std::promise<void> returned;
    Clock::duration took{};
    std::unique_ptr<audio::PulseStream> stream;
    std::optional<audio::PulseError> failure;
    std::atomic<int> rendered{0};
    int rendered_before = 0;  // by the time the opening returned
    std::atomic<int> ended{0};
};

long long microseconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

template <typename Done>
bool wait_until(Clock::time_point deadline, const Done& done) {
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // RealtimeKit is asked over D-Bus
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <server pid> <kill after us> <limit ms>\n", argv[0]);
        return 64;
    }
    const pid_t server = static_cast<pid_t>(std::atol(argv[1]));
    if (server <= 1) {
        return 64;  // never a process group, nor init
    }
    const long kill_after_us = std::atol(argv[2]);
    const auto limit = std::chrono::milliseconds(std::atol(argv[3]));
    // Loaded now, so that the moment given counts from the connection itself.
    if (dlopen("libpulse.so.0", RTLD_NOW) == nullptr) {
        std::printf("outcome=unloadable reason=%s\n", dlerror());
        return 0;
    }

    auto opening = std::make_shared<Opening>();
    std::future<void> returned = opening->returned.get_future();
    const Clock::time_point start = Clock::now();
    std::thread killer;
    if (kill_after_us >= 0) {
        killer = std::thread([&] {
            std::this_thread::sleep_until(start + std::chrono::microseconds(kill_after_us));
            kill(server, SIGKILL);
        });
    }
    // Opened on a thread of its own, so that an opening that never returns is told, not waited for.
    std::thread([opening, start] {
        try {
            auto stream = std::make_unique<audio::PulseStream>(
                44100,
                [opening](std::span<float> stereo) {
                    std::fill(stereo.begin(), stereo.end(), 0.0F);
                    ++opening->rendered;
                },
                [opening](const std::string&) { ++opening->ended; });
            opening->stream = std::move(stream);
        } catch (const audio::PulseError& error) {
            opening->failure = error;
        }
        opening->took = Clock::now() - start;
        opening->rendered_before = opening->rendered;
        opening->returned.set_value();
    }).detach();

    if (returned.wait_until(start + limit) != std::future_status::ready) {
        std::printf("outcome=stuck open_us=%lld\n", microseconds(Clock::now() - start));
        std::fflush(stdout);
        std::_Exit(0);  // with the opening still waiting inside: as the program ends with it
    }
    if (killer.joinable()) {
        killer.join();
    } else {
        kill(server, SIGKILL);
    }
    if (opening->stream) {
        // The server is dead: the stream says so, once.
        wait_until(Clock::now() + std::chrono::seconds(10), [&] { return opening->ended > 0; });
        opening->stream.reset();
        std::printf("outcome=opened open_us=%lld ended=%d\n", microseconds(opening->took),
                    opening->ended.load());
    } else {
        // Torn down by its own thread, unless libpulse holds it for good; nothing is rendered
        // nor told for it meanwhile.
        const bool settled = audio::finish_background_work(std::chrono::milliseconds(500));
        std::printf(
            "outcome=failed open_us=%lld no_answer=%d settled=%d rendered_after=%d "
            "ended=%d reason=%s\n",
            microseconds(opening->took), opening->failure->no_answer() ? 1 : 0, settled ? 1 : 0,
            opening->rendered - opening->rendered_before, opening->ended.load(),
            opening->failure->what());
    }
    std::fflush(stdout);
    // As the program ends: without what is still held up.
    if (!audio::finish_closing(std::chrono::milliseconds(500))) {
        std::_Exit(0);
    }
    return 0;
}
