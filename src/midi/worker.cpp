/*
 * Runs posted jobs one at a time, in order, on a thread that the first post starts.
 */
#include "midi/worker.h"

namespace midi {

Worker::~Worker() {
    wait();
}

void Worker::post(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) {
            thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
        }
    }
    changed_.notify_all();
}

void Worker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !running_job_; });
}

bool Worker::busy() {
    const std::lock_guard lock(mutex_);
    return running_job_ || !jobs_.empty();
}

void Worker::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A stop request ends the loop only once the queue is empty.
    while (changed_.wait(lock, stop, [this] { return !jobs_.empty(); })) {
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        running_job_ = true;
        // Unlocked so that others can post while the job runs. A job that calls wait() would wait
        // for itself forever.
        lock.unlock();
        job();
        lock.lock();
        running_job_ = false;
        changed_.notify_all();
    }
}

}  // namespace midi
