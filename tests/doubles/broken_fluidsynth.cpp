// Stands in for libfluidsynth.so.3 and has none of its functions: FluidSynth as a broken
// installation leaves it.
extern "C" {
extern const int ongaku_not_fluidsynth;
const int ongaku_not_fluidsynth = 0;
}
