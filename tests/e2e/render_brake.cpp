// Slows the program's audio renders, preloaded by the end-to-end scenarios that must see a render
// still going: its progress box, cancelled, or a quit signal during it. A render of minutes of
// sound may take well under half a second on a fast machine, and then never shows its progress.
//
// It stands in front of libsndfile's sf_writef_float, which the render calls once a slice of
// sound (4096 frames), and waits BRAKE_MS before each. The first call appends "began" to the
// file RENDER_BRAKE_LOG, so that a scenario waits for the render rather than for a time.
#include <dlfcn.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr std::chrono::milliseconds BRAKE_MS{20};

using WriteFrames = sf_count_t (*)(SNDFILE*, const float*, sf_count_t);

std::atomic<bool> began{false};

void tell_began() {
    if (began.exchange(true)) {
        return;
    }
    if (const char* path = std::getenv("RENDER_BRAKE_LOG")) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fputs("began\n", file);
            std::fclose(file);
        }
    }
}

}  // namespace

extern "C" sf_count_t sf_writef_float(SNDFILE* sound, const float* frames, sf_count_t count) {
    static const auto real = reinterpret_cast<WriteFrames>(dlsym(RTLD_NEXT, "sf_writef_float"));
    tell_began();
    std::this_thread::sleep_for(BRAKE_MS);
    return real(sound, frames, count);
}
