// Holds one note on the built-in synthesizer's audio output for the seconds given (4 by
// default), for synth_dropouts.py to record and examine: the organ (program 16), whose tone is
// steady, so that any gap in it is the output's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "midi/fluidsynth_output.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    try {
        auto synth = midi::open_built_in_synth(midi::DEFAULT_SOUNDFONT, 16);
        std::printf("configuration\t%s\n", synth->describe_output().c_str());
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
    } catch (const midi::SynthError& error) {
        std::fprintf(stderr, "synth_hold: %s\n", error.what());
        return 1;
    }
    return 0;
}
