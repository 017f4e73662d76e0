// Holds one note on the built-in synthesizer's audio output for the seconds given (4 by
// default), for synth_dropouts.py to record and examine: the organ (program 16), whose tone is
// steady, so that any gap in it is the output's.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/fluidsynth_output.h"
#include "bench/bound.h"

namespace {

// How each thread but this one (FluidSynth's and the audio library's) is scheduled.
std::string other_threads() {
    std::string text;
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = std::stoi(task.path().filename());
        if (tid == self) {
            continue;
        }
        std::ifstream comm_file(task.path() / "comm");
        std::string comm;
        std::getline(comm_file, comm);
        sched_param param{};
        const int policy = sched_getscheduler(tid);
        sched_getparam(tid, &param);
        text += "; thread " + comm + ": " +
                (policy == SCHED_FIFO ? "SCHED_FIFO " + std::to_string(param.sched_priority)
                 : policy == SCHED_RR ? "SCHED_RR " + std::to_string(param.sched_priority)
                                      : std::string("normal"));
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Bound bound("synth_hold", std::chrono::minutes(10));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    try {
        auto synth = audio::open_built_in_synth(audio::DEFAULT_SOUNDFONT, 16);
        std::printf("configuration\t%s\n", (synth->describe_output() + other_threads()).c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stream settles
        synth->note_on(60, 100);
        std::printf("note on\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        synth->note_off(60, 100);
        std::printf("note off\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        synth->close();
    } catch (const audio::SynthError& error) {
        std::fprintf(stderr, "synth_hold: %s\n", error.what());
        return 1;
    }
    return 0;
}
