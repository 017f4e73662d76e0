#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace bench {

// Every benchmark program ends. One that runs past its bound (a fault that leaves it waiting for
// ever, a question nobody is there to answer) says so and stops with a failure, rather than
// stalling the table of figures; as the tests stop themselves.
class Bound {
public:
    Bound(std::string name, std::chrono::seconds limit)
        : watch_([name = std::move(name), limit, this](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, stop, limit, [] { return false; })) {
                  if (stop.stop_requested()) {
                      return;
                  }
                  std::fprintf(stderr, "%s: ran past its bound of %lld s; stopped\n", name.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(2);
              }
          }) {}
    ~Bound() {
        watch_.request_stop();
        watch_.join();
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable_any ended_;
    std::jthread watch_;  // last: it starts once the rest is made
};

}  // namespace bench
