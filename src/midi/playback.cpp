#include "midi/playback.h"

#include "midi/instruments.h"

namespace midi {
namespace {

void sound_until(Output& player, std::span<const int> notes, int velocity,
                 Clock::time_point deadline, Clock& clock) {
    for (int note : notes) {
        player.note_on(note, velocity);
    }
    clock.sleep_until(deadline);
    for (int note : notes) {
        player.note_off(note, velocity);
    }
}

}  // namespace

void play_notes(Output& player, std::span<const int> notes, int velocity, int duration_ms,
                Clock& clock) {
    sound_until(player, notes, velocity, clock.now() + std::chrono::milliseconds(duration_ms),
                clock);
}

void play_chords(Output& player, const theory::ChordList& chords, int bpm,
                 std::string_view instrument, Clock& clock) {
    player.set_instrument(instrument_program(instrument));
    if (bpm <= 0) {
        return;
    }
    const std::chrono::milliseconds beat(beat_ms(bpm));
    const Clock::time_point start = clock.now();
    for (std::size_t k = 0; k < chords.size(); ++k) {
        const auto end = start + beat * static_cast<long>(k + 1);
        sound_until(player, theory::chord_to_notes(chords[k]), CHORD_VELOCITY, end, clock);
    }
}

}  // namespace midi
