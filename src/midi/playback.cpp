#include "midi/playback.h"

#include <algorithm>
#include <cstdint>
#include <optional>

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

void send(Output& player, const theory::NoteEvent& event) {
    if (event.channel == theory::CHORD_CHANNEL) {
        event.on ? player.note_on(event.note, event.velocity)
                 : player.note_off(event.note, event.velocity);
    } else {
        event.on ? player.channel_note_on(event.channel, event.note, event.velocity)
                 : player.channel_note_off(event.channel, event.note, event.velocity);
    }
}

namespace {

// The notes a performance has on, in the order they went on: a stop or a stall ends each of them
// once, and an off for a note already ended is not sent again.
class Sounding {
public:
    explicit Sounding(Output& player) : player_(player) {}
    Sounding(const Sounding&) = delete;
    Sounding& operator=(const Sounding&) = delete;

    void send(const theory::NoteEvent& event) {
        const auto same = [&](const theory::NoteEvent& on) {
            return on.channel == event.channel && on.note == event.note;
        };
        const auto found = std::ranges::find_if(on_, same);
        if (event.on == (found != on_.end())) {
            return;  // struck while it sounds, or ended already
        }
        if (event.on) {
            on_.push_back(event);
        } else {
            on_.erase(found);
        }
        midi::send(player_, event);
    }

    void end_all() {
        for (theory::NoteEvent& event : on_) {
            event.on = false;
            midi::send(player_, event);
        }
        on_.clear();
    }

private:
    Output& player_;
    std::vector<theory::NoteEvent> on_;
};

// Half beat `g` of a performance, in whole milliseconds from its start.
std::chrono::milliseconds on_grid(std::int64_t g, std::int64_t beat) {
    return std::chrono::milliseconds(theory::grid_time(g, beat));
}

// The half beats that `chords` last together.
std::int64_t halves(std::span<const theory::SheetChord> chords) {
    std::int64_t total = 0;
    for (const theory::SheetChord& chord : chords) {
        total += theory::half_beats_of(chord);
    }
    return total;
}

// One pass of a performance as it plays: its timeline, placed on the performance's grid.
class Pass {
public:
    Pass(std::span<const theory::SheetChord> chords, const theory::Performance& how,
         std::span<const int> led_from)
        : line_(theory::timeline(chords, how, led_from)),
          first_half_(how.first_half_beat),
          beat_(beat_ms(how.bpm)) {
        std::int64_t k = how.count_in ? 2 * theory::beats_per_bar(how.meter) : 0;
        for (std::int64_t click = 0; click < k; click += 2) {
            starts_.push_back(click);
        }
        for (const theory::SheetChord& chord : chords) {
            starts_.push_back(k);
            k += theory::half_beats_of(chord);
        }
        length_ = k;
    }

    [[nodiscard]] const theory::Timeline& line() const { return line_; }
    // In half beats, a count-in included.
    [[nodiscard]] std::int64_t length() const { return length_; }

    // Where to go on from when half beat `g` of the performance is due: the latest chord (or
    // count-in click) to start at or before it, as a half beat of the performance, with the
    // indexes of its first event and of the chord.
    struct Resume {
        std::int64_t half;
        std::size_t event;
        std::size_t chord;
    };
    [[nodiscard]] Resume resume_at(std::int64_t g) const {
        std::int64_t half = first_half_;
        for (std::int64_t start : starts_) {
            if (first_half_ + start <= g) {
                half = first_half_ + start;
            }
        }
        const std::int64_t at = (on_grid(half, beat_) - on_grid(first_half_, beat_)).count();
        return {half,
                static_cast<std::size_t>(
                    std::ranges::lower_bound(line_.events, at, {}, &theory::NoteEvent::at_ms) -
                    line_.events.begin()),
                static_cast<std::size_t>(
                    std::ranges::lower_bound(line_.chords, at, {}, &theory::ChordSpan::start_ms) -
                    line_.chords.begin())};
    }

private:
    theory::Timeline line_;
    std::int64_t first_half_;
    std::int64_t beat_;
    std::vector<std::int64_t> starts_;  // of the count-in's clicks and the chords, in half beats
    std::int64_t length_ = 0;
};

}  // namespace

bool perform(Output& player, const Performance& performance, const std::atomic<bool>& loop,
             Clock& clock, std::stop_token stop, const ChordStarted& on_chord,
             const std::function<void(Clock::time_point due)>& on_time) {
    if (stop.stop_requested()) {
        return false;
    }
    player.set_instrument(instrument_program(performance.instrument));
    Score score = performance.score;
    if (performance.bpm <= 0 || performance.first >= score.chords.size()) {
        return true;
    }
    const std::int64_t beat = beat_ms(performance.bpm);
    Sounding sounding(player);
    const auto stopped = [&] {
        sounding.end_all();
        return false;
    };
    std::span<const theory::SheetChord> chords(score.chords);
    // A chord played alone, or the progression played on from it, sounds as it does in the
    // progression: voiced on from the chords before it, on the bars and beats they make.
    std::vector<int> led_from;
    if (performance.first > 0 && score.voicing == theory::Voicing::smooth) {
        led_from = theory::voice(chords.first(performance.first), score.voicing).back();
    }
    std::int64_t pass_half = halves(chords.first(performance.first));
    chords = chords.subspan(performance.first, performance.alone ? 1 : std::dynamic_extent);
    // Half beat 0 of the performance, which the first pass may start after.
    Clock::time_point zero = performance.at.value_or(clock.now()) - on_grid(pass_half, beat);
    std::optional<std::int64_t> resume;  // the half beat due after a stall that ended a pass
    std::size_t first_index = performance.first;
    for (bool first_pass = true;; first_pass = false) {
        const theory::Performance how{score.voicing,
                                      score.pattern,
                                      score.meter,
                                      performance.bpm,
                                      first_pass && performance.count_in && !performance.alone,
                                      score.metronome && !performance.alone,
                                      pass_half};
        Pass pass(chords, how, led_from);
        if (resume && *resume >= pass_half + pass.length()) {
            // Whole passes went by while the computer was stalled: none is played late.
            pass_half += (*resume - pass_half) / pass.length() * pass.length();
            theory::Performance later = how;
            later.first_half_beat = pass_half;
            pass = Pass(chords, later, led_from);
        }
        const theory::Timeline& line = pass.line();
        std::size_t e = 0;
        std::size_t c = 0;
        if (resume) {
            const Pass::Resume from = pass.resume_at(*resume);
            zero = clock.now() - on_grid(from.half, beat);
            e = from.event;
            c = from.chord;
            resume.reset();
        }
        while (e < line.events.size() || c < line.chords.size()) {
            const std::int64_t at =
                std::min(e < line.events.size() ? line.events[e].at_ms : INT64_MAX,
                         c < line.chords.size() ? line.chords[c].start_ms : INT64_MAX);
            const Clock::time_point due =
                zero + on_grid(pass_half, beat) + std::chrono::milliseconds(at);
            if (due > clock.now() ? !clock.sleep_until(due, stop) : stop.stop_requested()) {
                return stopped();
            }
            // After a stall (the process was stopped, the computer slept) what has passed is not
            // played all at once: it goes on from the chord due now, on a grid that starts now.
            // Anything less is ordinary lateness, which a fast tempo meets at every beat: every
            // event is sent, catching up on the grid.
            const Clock::time_point now = clock.now();
            if (beat > 0 && now - due > std::chrono::milliseconds(beat) && now - due > STALL) {
                sounding.end_all();
                const std::int64_t due_half =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - zero).count() * 2 /
                    beat;
                if (due_half >= pass_half + pass.length()) {
                    resume = due_half;
                    break;
                }
                const Pass::Resume from = pass.resume_at(due_half);
                zero = now - on_grid(from.half, beat);
                e = from.event;
                c = from.chord;
                continue;
            }
            for (; e < line.events.size() && line.events[e].at_ms == at; ++e) {
                // A stop that came as the notes before ended: nothing more must start.
                if (line.events[e].on && stop.stop_requested()) {
                    return stopped();
                }
                sounding.send(line.events[e]);
            }
            for (; c < line.chords.size() && line.chords[c].start_ms == at; ++c) {
                if (on_chord) {
                    on_chord({first_index + c, score.version, line.chords[c].notes,
                              zero + on_grid(pass_half, beat) +
                                  std::chrono::milliseconds(line.chords[c].start_ms)});
                }
            }
            if (on_time) {
                on_time(due);
            }
        }
        if (!line.chords.empty()) {
            led_from = line.chords.back().notes;
        }
        pass_half += pass.length();
        if (performance.alone || !loop.load()) {
            sounding.end_all();
            return true;
        }
        if (performance.later != nullptr) {
            score = performance.later->get();
        }
        chords = score.chords;
        first_index = 0;
        if (chords.empty()) {
            return true;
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
