// Saving a progression as audio: a twelve-bar blues at 90 BPM (8 s of sound and its tail) rendered
// offline into a file, the SoundFont's loading timed apart, and the resident memory meanwhile.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include "audio/render.h"
#include "bench/bound.h"
#include "bench/timing.h"
#include "theory/progression.h"
#include "theory/voicing.h"

namespace {

// Times fourteen offline renders, WAV and FLAC in turn, all through one synthesizer that is loaded
// once beforehand. main builds the chords, reads the resident memory before and after the loading,
// then keeps a sampling thread alive just around the renders. Each timing runs from opening the
// file to committing it, so it includes the writing. The figures are printed at the end as
// tab-separated name, value and unit; a failed open, render or commit returns 1 before any of
// them.
double ms(bench::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The CPU time this thread has had, in ms: what a render costs whatever else the computer does.
double thread_cpu_ms() {
    // Seconds and nanoseconds are joined as milliseconds: 2 s and 500,000,000 ns give 2000 + 500 =
    // 2500. The clock counts the calling thread alone, so both readings of an interval must come
    // from the same thread.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The largest resident memory seen while it runs, looked at every 5 ms.
class PeakMemory {
public:
    PeakMemory()
        : thread_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  double now = bench::resident_mb();
                  // The peak only rises. A failed exchange reloads seen with the stored value and
                  // the test is made again: with 400 stored, a reading of 420 goes in and one of
                  // 390 ends the loop at once.
                  for (double seen = peak_.load();
                       now > seen && !peak_.compare_exchange_weak(seen, now);) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    [[nodiscard]] double peak() const { return peak_.load(); }

private:
    std::atomic<double> peak_{0};
    // Declared after peak_, so the peak exists before the thread starts and outlives it: the
    // jthread's destructor asks for a stop and joins first.
    std::jthread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    const bench::Bound bound("audio_file_bench", std::chrono::minutes(10));
    QCoreApplication app(argc, argv);
    std::mt19937 random(1);
    const theory::ChordList blues =
        theory::generate_progression("C", "ブルース", theory::MODE_FIXED, random);
    const std::vector<std::vector<int>> voiced =
        theory::voice(theory::generated_chords(blues), theory::Voicing::as_spelled);
    constexpr int BPM = 90;
    const double before_mb = bench::resident_mb();

    // The SoundFont, and the piano's samples, which FluidSynth loads when the program is chosen.
    const auto load_start = bench::Clock::now();
    auto synth = audio::FluidSynthOutput::offline(audio::AUDIO_FILE_RATE);
    synth->load_soundfont(audio::DEFAULT_SOUNDFONT);
    synth->set_instrument(0);
    const double load_ms = ms(bench::Clock::now() - load_start);
    const double loaded_mb = bench::resident_mb();

    QTemporaryDir dir;
    // Indexed by whether the format is FLAC: 0 holds the WAV times, 1 the FLAC times.
    std::vector<double> render_ms[2];
    std::vector<double> render_cpu_ms;
    double seconds_of_sound = 0;
    double peak_mb = 0;
    {
        // Lives for the renders alone, so a passing peak during the loading is left out. A rise
        // and fall between two looks can be missed.
        const PeakMemory memory;
        for (int run = 0; run < 7; ++run) {
            for (const audio::AudioFormat format :
                 {audio::AudioFormat::wav, audio::AudioFormat::flac}) {
                audio::AudioFile file;
                const auto start = bench::Clock::now();
                const double cpu_start = thread_cpu_ms();
                if (file.open(dir.filePath(format == audio::AudioFormat::wav ? "blues.wav"
                                                                             : "blues.flac"),
                              format, audio::AUDIO_FILE_RATE)) {
                    std::fprintf(stderr, "cannot write in %s\n", qPrintable(dir.path()));
                    return 1;
                }
                std::atomic<double> share{0};
                const audio::RenderResult result =
                    audio::render_to_file(*synth, voiced, 0, BPM, file, {}, share);
                // commit is called only after a complete render, and gives something true on
                // failure, as open does. It runs before the clock is read below, so its time
                // counts.
                if (result.kind != audio::RenderResult::Kind::complete || file.commit()) {
                    std::fprintf(stderr, "the render failed: %s\n", qPrintable(result.reason));
                    return 1;
                }
                render_ms[format == audio::AudioFormat::flac].push_back(
                    ms(bench::Clock::now() - start));
                if (format == audio::AudioFormat::wav) {
                    render_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
                }
            }
        }
        peak_mb = memory.peak();
        // One beat a chord: twelve chords at 90 BPM take 12 * 60 / 90 = 8 s, without the tail. The
        // cast keeps the division in floating point.
        seconds_of_sound =
            static_cast<double>(audio::beat_frame(voiced.size(), BPM, audio::AUDIO_FILE_RATE)) /
            audio::AUDIO_FILE_RATE;
    }

    std::printf("audio_file_soundfont_load\t%.1f\tms\n", load_ms);
    std::printf("audio_file_blues_seconds_of_chords\t%.2f\ts\n", seconds_of_sound);
    std::printf("audio_file_render_blues_90bpm_wav_median\t%.1f\tms\n",
                bench::percentile(render_ms[0], 0.5));
    std::printf("audio_file_render_blues_90bpm_wav_max\t%.1f\tms\n",
                *std::max_element(render_ms[0].begin(), render_ms[0].end()));
    std::printf("audio_file_render_blues_90bpm_wav_cpu_median\t%.1f\tms\n",
                bench::percentile(render_cpu_ms, 0.5));
    std::printf("audio_file_render_blues_90bpm_flac_median\t%.1f\tms\n",
                bench::percentile(render_ms[1], 0.5));
    std::printf("audio_file_resident_memory_before_synth\t%.1f\tMB\n", before_mb);
    std::printf("audio_file_resident_memory_with_soundfont\t%.1f\tMB\n", loaded_mb);
    std::printf("audio_file_resident_memory_rendering_peak\t%.1f\tMB\n", peak_mb);
    return 0;
}
