// The built-in synthesizer, rendered offline: how soon a note on is heard, what holding a
// four-note chord costs in CPU, and the memory it takes with the SoundFont loaded.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "audio/fluidsynth_output.h"
#include "bench/bound.h"
#include "bench/timing.h"

int main() {
    const bench::Bound bound("synth_bench", std::chrono::minutes(10));
    const double before_mb = bench::resident_mb();
    auto synth = audio::FluidSynthOutput::offline();
    synth->load_soundfont(audio::DEFAULT_SOUNDFONT);
    synth->set_instrument(0);
    const double rate = synth->sample_rate();

    // Note on to the first sample above -80 dBFS, rendered in the PulseAudio period size.
    constexpr std::size_t period = 512;
    std::vector<float> left(period), right(period);
    synth->note_on(60, 100);
    long first_sound = -1;
    for (long rendered = 0; first_sound < 0 && rendered < 48000; rendered += period) {
        synth->render(left, right);
        for (std::size_t i = 0; i < period; ++i) {
            if (std::abs(left[i]) > 1e-4f) {
                first_sound = rendered + static_cast<long>(i);
                break;
            }
        }
    }
    synth->note_off(60, 100);

    // CPU time to render ten seconds of a held Cmaj7, against those ten seconds.
    for (int note : {60, 64, 67, 71}) {
        synth->note_on(note, 100);
    }
    constexpr double seconds = 10;
    const std::clock_t start = std::clock();
    for (long rendered = 0; rendered < static_cast<long>(seconds * rate); rendered += period) {
        synth->render(left, right);
    }
    const double cpu_seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;

    std::printf("synth_note_on_to_sound\t%ld\tsamples\n", first_sound);
    std::printf("synth_note_on_to_sound_ms\t%.2f\tms\n", 1000.0 * first_sound / rate);
    std::printf("synth_cpu_holding_four_notes\t%.2f\t%%\n", 100 * cpu_seconds / seconds);
    std::printf("synth_resident_memory_with_soundfont\t%.1f\tMB\n", bench::resident_mb());
    std::printf("synth_resident_memory_added\t%.1f\tMB\n", bench::resident_mb() - before_mb);
    return 0;
}
