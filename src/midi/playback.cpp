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

bool perform(Output& player, const Performance& performance, const std::atomic<bool>& loop,
             Clock& clock, std::stop_token stop, const ChordStarted& on_chord) {
    if (stop.stop_requested()) {
        return false;
    }
    player.set_instrument(instrument_program(performance.instrument));
    const std::size_t count = performance.chords.size();
    if (performance.bpm <= 0 || performance.first >= count) {
        return true;
    }
    const std::chrono::milliseconds beat(beat_ms(performance.bpm));
    // The chord at position `grid_position` starts at `grid`, each later one a beat after the
    // one before.
    Clock::time_point grid = clock.now();
    std::size_t grid_position = 0;
    std::size_t missed = 0;
    for (std::size_t played = 0;; ++played) {
        const std::size_t k = (performance.first + played) % count;
        if (played > 0 && (performance.alone || (k == 0 && !loop.load()))) {
            return true;
        }
        // A stop that came between two chords: the next one must not start.
        if (stop.stop_requested()) {
            return false;
        }
        if (missed > 0) {
            --missed;  // its time has passed while the computer was not running it
            continue;
        }
        const auto end = grid + beat * static_cast<long>(played - grid_position + 1);
        const auto started = [&] {
            if (on_chord) {
                on_chord(k);
            }
        };
        if (!sound_until(player, theory::chord_to_notes(performance.chords[k]), CHORD_VELOCITY, end,
                         clock, stop, started)) {
            return false;
        }
        // Woken more than a beat late (the process was stopped, the computer slept): the chords
        // whose time has passed are not played all at once; it goes on from the chord due now,
        // on a grid that starts now.
        const Clock::time_point now = clock.now();
        if (beat.count() > 0 && now - end > beat) {
            missed = static_cast<std::size_t>((now - end) / beat);
            grid = now;
            grid_position = played + missed + 1;
        }
    }
}

bool play_chords(Output& player, const theory::ChordList& chords, int bpm,
                 std::string_view instrument, Clock& clock, std::stop_token stop,
                 const ChordStarted& on_chord) {
    const std::atomic<bool> once{false};
    return perform(player, {chords, bpm, std::string(instrument), 0, false}, once, clock,
                   std::move(stop), on_chord);
}

void Playback::start(Output& player, Performance performance, Clock& clock, ChordStarted on_chord,
                     std::function<void()> on_finished) {
    stop();
    thread_ = std::jthread([this, &player, &clock, performance = std::move(performance),
                            on_chord = std::move(on_chord),
                            on_finished = std::move(on_finished)](std::stop_token stop) {
        perform(player, performance, loop_, clock, std::move(stop), on_chord);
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
