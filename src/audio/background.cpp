#include "audio/background.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace audio {
namespace {

// Never destroyed: a job may still be finishing as the program's static destructors run.
struct Running {
    std::mutex mutex;
    std::condition_variable finished;
    int jobs = 0;
};

Running& running() {
    static Running* const made = new Running;
    return *made;
}

}  // namespace

void run_in_background(std::function<void()> job) {
    Running& state = running();
    {
        const std::lock_guard lock(state.mutex);
        ++state.jobs;
    }
    try {
        std::thread([&state, job = std::move(job)]() mutable {
            job();
            job = nullptr;  // what it holds goes before it counts as finished
            const std::lock_guard lock(state.mutex);
            --state.jobs;
            state.finished.notify_all();
        }).detach();
    } catch (...) {
        const std::lock_guard lock(state.mutex);
        --state.jobs;
        throw;
    }
}

bool finish_background_work(std::chrono::milliseconds within) {
    Running& state = running();
    std::unique_lock lock(state.mutex);
    return state.finished.wait_for(lock, within, [&state] { return state.jobs == 0; });
}

}  // namespace audio
