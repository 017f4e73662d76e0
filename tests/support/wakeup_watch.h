#pragma once

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/realtime.h"

namespace support {

// How late the computer wakes a thread scheduled as the audio stream's is, measured on every CPU
// while it lives. A virtual machine whose host takes its CPUs away, or a computer that grants no
// real-time scheduling and is busy, wakes threads late whatever the program does: a measurement
// of the program's own real-time behaviour is only worth judging while this stays small.
class WakeupWatch {
public:
    WakeupWatch() {
        const long cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (long cpu = 0; cpu < cpus; ++cpu) {
            threads_.emplace_back([this, cpu] { watch(static_cast<int>(cpu)); });
        }
    }
    ~WakeupWatch() { stop(); }
    WakeupWatch(const WakeupWatch&) = delete;
    WakeupWatch& operator=(const WakeupWatch&) = delete;

    // Ends the watch; what it saw is final from here on.
    void stop() {
        stop_.store(true);
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // Once stopped: the latest any wake-up came, on any CPU.
    [[nodiscard]] std::chrono::microseconds latest() const {
        return std::chrono::microseconds(latest_us_.load());
    }
    // Once stopped: whether every watching thread got the real-time scheduling the audio stream
    // asks for.
    [[nodiscard]] bool realtime() const { return not_realtime_.load() == 0; }

private:
    void watch(int cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        // Asked for directly (root, an rtprio limit): where only RealtimeKit grants it, the
        // watch runs without and judges nothing.
        sched_param param{};
        param.sched_priority = audio::REALTIME_PRIORITY;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
            not_realtime_.fetch_add(1);
        }
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop_.load()) {
            next.tv_nsec += 1'000'000;  // every millisecond
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long late_us =
                (now.tv_sec - next.tv_sec) * 1'000'000LL + (now.tv_nsec - next.tv_nsec) / 1000;
            long long seen = latest_us_.load();
            while (late_us > seen && !latest_us_.compare_exchange_weak(seen, late_us)) {
            }
            if (late_us > 1'000) {
                next = now;  // a missed wake-up is measured once, not again for each tick it cost
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<long long> latest_us_{0};
    std::atomic<int> not_realtime_{0};
    std::vector<std::thread> threads_;
};

}  // namespace support
