#include "midi/playback.h"

#include "midi/instruments.h"

namespace midi {
namespace {

// Later than this, and more than a beat late, the computer has stalled rather than been busy.
constexpr std::chrono::milliseconds STALL(100);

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

void ScoreSource::set(Score score) {
    const std::lock_guard lock(mutex_);
    score_ = std::move(score);
}

Score ScoreSource::get() const {
    const std::lock_guard lock(mutex_);
    return score_;
}

bool perform(Output& player, const Performance& performance, const std::atomic<bool>& loop,
             Clock& clock, std::stop_token stop, const ChordStarted& on_chord) {
    if (stop.stop_requested()) {
        return false;
    }
    player.set_instrument(instrument_program(performance.instrument));
    Score score = performance.score;
    if (performance.bpm <= 0 || performance.first >= score.chords.size()) {
        return true;
    }
    std::vector<std::vector<int>> voiced = theory::voice(score.chords, score.voicing);
    const std::chrono::milliseconds beat(beat_ms(performance.bpm));
    // Slot `grid_slot` starts at `grid`, each later one a beat after the one before.
    Clock::time_point grid = clock.now();
    std::size_t grid_slot = 0;
    std::size_t missed = 0;
    std::vector<int> sounded;  // the chord before, which the next pass is led from
    std::size_t k = performance.first;
    for (std::size_t slot = 0;; ++slot, ++k) {
        if (slot > 0 && performance.alone) {
            return true;
        }
        if (k == voiced.size()) {  // the pass has ended
            if (!loop.load()) {
                return true;
            }
            if (performance.later != nullptr) {
                score = performance.later->get();
            }
            voiced = theory::voice(score.chords, score.voicing, sounded);
            k = 0;
            if (voiced.empty()) {
                return true;
            }
        }
        // A stop that came between two chords: the next one must not start.
        if (stop.stop_requested()) {
            return false;
        }
        if (missed > 0) {
            --missed;  // its time passed while the computer was not running this
            sounded = voiced[k];
            continue;
        }
        const auto end = grid + beat * static_cast<long>(slot - grid_slot + 1);
        const auto started = [&] {
            if (on_chord) {
                on_chord({k, score.version, voiced[k]});
            }
        };
        if (!sound_until(player, voiced[k], CHORD_VELOCITY, end, clock, stop, started)) {
            return false;
        }
        sounded = voiced[k];
        // After a stall (the process was stopped, the computer slept) the chords whose time has
        // passed are not played all at once: it goes on from the chord due now, on a grid that
        // starts now. Anything less is ordinary lateness, which a fast tempo meets at every
        // chord: every chord plays, catching up on the grid.
        const Clock::time_point now = clock.now();
        if (beat.count() > 0 && now - end > beat && now - end > STALL) {
            missed = static_cast<std::size_t>((now - end) / beat);
            grid = now;
            grid_slot = slot + missed + 1;
        }
    }
}

bool play_chords(Output& player, const theory::ChordList& chords, int bpm,
                 std::string_view instrument, Clock& clock, std::stop_token stop,
                 const ChordStarted& on_chord) {
    const std::atomic<bool> once{false};
    return perform(
        player,
        {{theory::generated_chords(chords)}, bpm, std::string(instrument), 0, false, nullptr}, once,
        clock, std::move(stop), on_chord);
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
