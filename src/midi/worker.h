#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace midi {

// One long-lived thread that runs the jobs given to it, in turn. The thread starts with the first
// job and lasts until the worker goes.
//
// The built-in synthesizer loads on one: the allocator gives each new thread an arena of its own
// and keeps it after the thread ends, so loading on a new thread every time would leave tens of
// MB of SoundFont behind in a new arena each time.
class Worker {
public:
    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void post(std::function<void()> job);
    // Returns once every job posted so far has run.
    void wait();
    // A job is running or waiting to.
    [[nodiscard]] bool busy();

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::function<void()>> jobs_;
    bool running_job_ = false;
    std::jthread thread_;  // last: it goes first, while the rest is still there
};

}  // namespace midi
