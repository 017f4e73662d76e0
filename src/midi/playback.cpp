#include "midi/playback.h"

#include "midi/instruments.h"

namespace midi {
namespace {

bool sound_until(Output& player, std::span<const int> notes, int velocity,
                 Clock::time_point deadline, Clock& clock, std::stop_token stop,
                 const std::function<void()>& on_sounding = {}) {
    for (int note : notes) {
        player.note_on(note, velocity);
    }
    if (on_sounding) {
        on_sounding();
    }
    const bool reached = clock.sleep_until(deadline, stop);
    for (int note : notes) {
        player.note_off(note, velocity);
    }
    return reached;
}

}  // namespace

bool play_notes(Output& player, std::span<const int> notes, int velocity, int duration_ms,
                Clock& clock, std::stop_token stop) {
    return sound_until(player, notes, velocity,
                       clock.now() + std::chrono::milliseconds(duration_ms), clock,
                       std::move(stop));
}

bool play_chords(Output& player, const theory::ChordList& chords, int bpm,
                 std::string_view instrument, Clock& clock, std::stop_token stop,
                 const ChordStarted& on_chord) {
    if (stop.stop_requested()) {
        return false;
    }
    player.set_instrument(instrument_program(instrument));
    if (bpm <= 0) {
        return true;
    }
    const std::chrono::milliseconds beat(beat_ms(bpm));
    const Clock::time_point start = clock.now();
    for (std::size_t k = 0; k < chords.size(); ++k) {
        if (stop.stop_requested()) {
            return false;
        }
        const auto end = start + beat * static_cast<long>(k + 1);
        const auto started = [&] {
            if (on_chord) {
                on_chord(k);
            }
        };
        if (!sound_until(player, theory::chord_to_notes(chords[k]), CHORD_VELOCITY, end, clock,
                         stop, started)) {
            return false;
        }
    }
    return true;
}

void Playback::start(Output& player, theory::ChordList chords, int bpm, std::string instrument,
                     Clock& clock, ChordStarted on_chord, std::function<void()> on_finished) {
    stop();
    thread_ = std::jthread([&player, &clock, chords = std::move(chords), bpm,
                            instrument = std::move(instrument), on_chord = std::move(on_chord),
                            on_finished = std::move(on_finished)](std::stop_token stop) {
        play_chords(player, chords, bpm, instrument, clock, std::move(stop), on_chord);
        if (on_finished) {
            on_finished();
        }
    });
}

void Playback::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

}  // namespace midi
