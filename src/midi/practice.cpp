/*
 * Runs a practice session over a range of a progression's chords, either waiting for each chord or
 * judging it against a time window while a worker thread plays clicks. Key changes come in through
 * keys_changed, which judges the target chord when waiting and the open windows when in tempo. The
 * worker reports back through on_chord, which moves the windows after a stall, and through tick,
 * which has settle open windows and mark missed chords. Both threads work on the same state under
 * mutex_, and the change handler is called with that lock released.
 */
#include "midi/practice.h"

#include <algorithm>

namespace midi {
namespace {

// Before the first click, so that it is not late.
constexpr std::chrono::milliseconds LEAD(100);
// How long an input's message may take from its time stamp to the session (its reading thread
// looks every millisecond): the clicks' thread judges only what lies this far behind it, so that
// a chord played just in time is not called missed before its keys arrive.
constexpr std::int64_t GRACE_MS = 10;

}  // namespace

OnChannel::OnChannel(Output& player, int channel, int percent, bool sound)
    : player_(player), channel_(channel), percent_(percent), sound_(sound) {}

void OnChannel::set_instrument(int program) {
    if (sound_) {
        player_.channel_set_instrument(channel_, program);
    }
}

void OnChannel::note_on(int note, int velocity) {
    if (sound_) {
        player_.channel_note_on(channel_, note, share(velocity));
    }
}

void OnChannel::note_off(int note, int velocity) {
    if (sound_) {
        player_.channel_note_off(channel_, note, share(velocity));
    }
}

// Goes through even when sound_ is false, so the clicks are still heard in a run whose chords are
// silent.
void OnChannel::channel_note_on(int channel, int note, int velocity) {
    player_.channel_note_on(channel, note, velocity);
}

void OnChannel::channel_note_off(int channel, int note, int velocity) {
    player_.channel_note_off(channel, note, velocity);
}

void OnChannel::channel_set_instrument(int channel, int program) {
    player_.channel_set_instrument(channel, program);
}

void OnChannel::control_change(int controller, int value) {
    player_.control_change(controller, value);
}

void OnChannel::pitch_bend(int value) {
    player_.pitch_bend(value);
}

// Never gives 0, since MIDI reads a note-on of velocity 0 as a note-off: at 60%, 100 becomes 60,
// while 1 would round down to 0 and is raised to 1.
int OnChannel::share(int velocity) const {
    return std::max(1, velocity * percent_ / 100);
}

// A chord's window on one pass, in milliseconds from the run's start.
struct Practice::Slot {
    // The place in the whole progression, not in the practised range; in a loop each pass adds
    // another slot with the same index.
    std::size_t index;
    theory::TempoWindow window;
    bool same_as_before;  // the chord before it is the same: held on, it is in time
    bool judged = false;
};

Practice::Practice(Output& player, Clock& clock, Changed changed)
    : player_(player), clock_(clock), changed_(std::move(changed)) {}

Practice::~Practice() {
    worker_ = {};  // stops and joins it
}

// Rounds down, so a moment half a millisecond before the start is -1 and not 0. Negative times are
// normal while a tempo run's start still lies ahead. Callers hold mutex_, which guards start_.
std::int64_t Practice::since_start(Clock::time_point at) const {
    return std::chrono::floor<std::chrono::milliseconds>(at - start_).count();
}

// Call it without mutex_: the handler may well ask for state(), which takes that lock. In a tempo
// run it can be called on the worker, where the handler must not call start or stop, as the worker
// would then join itself.
void Practice::told() {
    if (changed_) {
        changed_();
    }
}

PracticeState Practice::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

void Practice::start(PracticeRun run) {
    // Before the lock is taken: stop joins the worker, whose callbacks need mutex_ to finish.
    stop();
    {
        const std::lock_guard lock(mutex_);
        const std::size_t size = run.score.chords.size();
        const std::size_t first = std::min(run.first, size);
        // Cut to what the progression has: of 8 chords, first 6 and count 4 leaves 2, as does
        // count 0. A first of 10 becomes 8 and leaves none, which ends the start below.
        const std::size_t count = run.count == 0 ? size - first : std::min(run.count, size - first);
        run.first = first;
        run.count = count;
        run_ = run;
        targets_.clear();
        for (const theory::SheetChord& chord : run_.score.chords) {
            targets_.push_back(theory::target_of(chord));
        }
        state_ = {};
        state_.mode = run.mode;
        state_.marks.assign(size, theory::Mark::none);
        state_.change_ms.assign(size, std::nullopt);
        state_.first = first;
        state_.count = count;
        state_.loop = run.loop;
        state_.held = held();
        if (count == 0 || (run.mode == PracticeMode::tempo && run.bpm <= 0)) {
            return;  // nothing to practise
        }
        state_.running = true;
        state_.target = first;
        start_ = clock_.now();
        // Keys held now count toward the first chord: held whole, it is played at once.
        last_played_.reset();
        before_.reset();
        wrong_ = false;
        if (run.mode == PracticeMode::wait && held().any()) {
            // The run starts now, hence time 0. If the only chord is already held, the run is over
            // before start returns.
            judge_wait(0);
        }
        if (run.mode == PracticeMode::tempo) {
            start_ += LEAD;
            slots_.clear();
            next_slot_ = 0;
            first_open_ = 0;
            passes_ = 0;
            next_pass_half_ = 0;
            shift_ms_ = 0;
            // About -100, as the start was just moved ahead by LEAD: keys held already count as
            // pressed before the first click.
            keys_since_ = since_start(clock_.now());
            settled_ = INT64_MIN;
            add_pass();
            looping_.store(run.loop);
            Score score = run_.score;
            // The performance gets only the practised chords, so the indices it reports count from
            // 0 and on_chord adds run_.first.
            score.chords.assign(
                run_.score.chords.begin() + static_cast<std::ptrdiff_t>(first),
                run_.score.chords.begin() + static_cast<std::ptrdiff_t>(first + count));
            score.metronome = true;
            Performance performance{std::move(score), run.bpm, run.instrument, 0, false,
                                    nullptr,          true,    start_};
            // The worker starts while mutex_ is still held, so its first callback that needs the
            // lock waits until start has finished setting up.
            worker_ = std::jthread([this, performance = std::move(performance),
                                    sound = run.sound_chords](std::stop_token stop) {
                OnChannel out(player_, ACCOMPANIMENT_CHANNEL, ACCOMPANIMENT_VELOCITY, sound);
                if (perform(
                        out, performance, looping_, clock_, stop,
                        [this](const ChordSounding& chord) { on_chord(chord); },
                        [this](Clock::time_point due) { tick(due); })) {
                    std::int64_t end = 0;
                    {
                        const std::lock_guard lock(mutex_);
                        // Read only once playing is over, because stalls may have moved the last
                        // window.
                        end = slots_.empty() ? 0 : slots_.back().window.end;
                    }
                    finish_tempo(stop, end);
                }
            });
        }
    }
    told();
}

// Appends the windows of one more pass; the caller holds mutex_. Its place comes from the half
// beats counted since the run began, not from the last window's milliseconds, and includes the
// delay of earlier stalls.
void Practice::add_pass() {
    const std::span<const theory::SheetChord> chords =
        std::span(run_.score.chords).subspan(run_.first, run_.count);
    const theory::Performance how{run_.score.voicing, run_.score.pattern, run_.score.meter,
                                  run_.bpm,           passes_ == 0,       true,
                                  next_pass_half_};
    const theory::Timeline line = theory::timeline(chords, how);
    const std::int64_t base = theory::grid_time(next_pass_half_, beat_ms(run_.bpm)) + shift_ms_;
    for (std::size_t k = 0; k < line.chords.size(); ++k) {
        const std::size_t index = run_.first + k;
        const bool has_before = k > 0 || passes_ > 0;
        // A later pass's first chord follows the last practised one: with first 2 and count 4,
        // chord 2 comes after chord 5.
        const std::size_t before = k > 0 ? index - 1 : run_.first + run_.count - 1;
        theory::TempoWindow window = theory::tempo_window(line.chords[k]);
        window.start += base;
        window.end += base;
        // The same chord again, held on, is in time; its bass counts when inversions do.
        const bool same =
            has_before && (run_.inversions ? targets_[before] == targets_[index]
                                           : targets_[before].classes == targets_[index].classes);
        slots_.push_back({index, window, same});
    }
    next_pass_half_ += line.half_beats;
    ++passes_;
}

// Brings the judging up to `ms`, with mutex_ held. It uses the keys as they are, so it must run
// before a key change is stored. Time only moves forward: a tick that lags behind a key change
// does nothing.
void Practice::settle(std::int64_t ms) {
    if (ms <= settled_) {
        return;
    }
    settled_ = ms;
    while (next_slot_ < slots_.size() && slots_[next_slot_].window.opens() <= ms) {
        Slot& slot = slots_[next_slot_];
        if (slot.index == run_.first && next_slot_ >= run_.count) {
            new_pass();  // a loop's later pass: the marks of the one before go
        }
        state_.marks[slot.index] = theory::Mark::none;
        // Complete as its window opens: played early, or held on from the same chord before.
        if (theory::judge(held(), targets_[slot.index], run_.inversions) == theory::Held::chord) {
            // Say a window opens at 900 and starts at 1000, with the keys down since 400. After
            // the same chord this counts as played at 1000; otherwise it is marked by the 400.
            const std::int64_t completed = slot.same_as_before && keys_since_ < slot.window.opens()
                                               ? slot.window.start
                                               : keys_since_;
            state_.marks[slot.index] = theory::tempo_mark(slot.window, completed);
            slot.judged = true;
        }
        ++next_slot_;
        // Keeps at least a whole pass ahead in a loop: with 4 chords, opening the first leaves 3,
        // so 4 more are added. Adding may move the vector's storage, so `slot` must not be used
        // after this.
        if (run_.loop && slots_.size() - next_slot_ < run_.count) {
            add_pass();
        }
    }
    while (first_open_ < next_slot_ && slots_[first_open_].judged) {
        ++first_open_;
    }
    for (std::size_t i = first_open_; i < next_slot_; ++i) {
        Slot& slot = slots_[i];
        // Comes after the opening loop, so a window that both opens and ends within one long step
        // is still checked against the held keys before it counts as missed.
        if (!slot.judged && slot.window.end <= ms) {
            state_.marks[slot.index] = theory::Mark::missed;
            slot.judged = true;
        }
    }
}

void Practice::keys_changed(KeySource source, const theory::HeldKeys& keys, Clock::time_point at) {
    {
        const std::lock_guard lock(mutex_);
        const auto place = static_cast<std::size_t>(source == KeySource::input ? 0 : 1);
        if (keys_[place] == keys) {
            return;
        }
        const std::int64_t ms = since_start(at);
        if (state_.running && run_.mode == PracticeMode::tempo) {
            // What came before the change is judged with the keys as they were.
            const std::int64_t when = std::max(ms, settled_);
            settle(when);
            keys_[place] = keys;
            keys_since_ = when;
            // Windows may overlap, so one change can complete several. Wrong keys leave no mark
            // here; a chord is missed only when its window ends.
            for (std::size_t i = first_open_; i < next_slot_; ++i) {
                Slot& slot = slots_[i];
                if (!slot.judged && theory::judge(held(), targets_[slot.index], run_.inversions) ==
                                        theory::Held::chord) {
                    state_.marks[slot.index] = theory::tempo_mark(slot.window, when);
                    slot.judged = true;
                }
            }
        } else {
            keys_[place] = keys;
            if (state_.running) {
                judge_wait(ms);
            }
        }
        state_.held = held();
    }
    told();
}

// Needs mutex_ and a running wait run, since it reads the target unchecked. One wrong verdict is
// remembered until the chord is played, which then earns fair instead of good.
void Practice::judge_wait(std::int64_t ms) {
    const std::size_t target = *state_.target;
    const theory::Held verdict = theory::judge(held(), targets_[target], run_.inversions, before_);
    if (verdict == theory::Held::wrong) {
        wrong_ = true;
    }
    if (verdict != theory::Held::chord) {
        return;
    }
    if (target == run_.first && last_played_) {
        new_pass();  // round again: the marks of the pass before go
    }
    state_.marks[target] = wrong_ ? theory::Mark::fair : theory::Mark::good;
    // Chords played at 1200 and 2950 give 1750. The run's first chord has no time, but on a later
    // round it gets the time since the last chord of the round before.
    state_.change_ms[target] =
        last_played_ ? std::optional<std::int64_t>(ms - *last_played_) : std::nullopt;
    last_played_ = ms;
    before_ = targets_[target].classes;
    wrong_ = false;
    if (target + 1 < run_.first + run_.count) {
        state_.target = target + 1;
    } else if (run_.loop) {
        state_.target = run_.first;
    } else {
        state_.target.reset();
        state_.running = false;
    }
}

void Practice::on_chord(const ChordSounding& chord) {
    {
        const std::lock_guard lock(mutex_);
        const std::size_t index = run_.first + chord.index;
        state_.target = index;
        // After a stall, playback goes on from the chord due now on a grid that starts then:
        // the windows to come move with it.
        const std::int64_t due = since_start(chord.due);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            Slot& slot = slots_[i];
            // Finds the first window of this chord that has not ended, skipping those of earlier
            // passes.
            if (slot.index != index || slot.window.end <= due) {
                continue;
            }
            if (const std::int64_t late = due - slot.window.start; late != 0) {
                for (std::size_t j = i; j < slots_.size(); ++j) {
                    slots_[j].window.start += late;
                    slots_[j].window.end += late;
                }
                // A window starting at 4000 whose chord is due at 4300 moves by 300 with all after
                // it; passes added later get the same 300 from here.
                shift_ms_ += late;
            }
            break;
        }
        // Judged as each moment's events go out (tick), this one's included.
    }
    told();
}

void Practice::new_pass() {
    for (std::size_t i = run_.first; i < run_.first + run_.count; ++i) {
        state_.marks[i] = theory::Mark::none;
        state_.change_ms[i].reset();
    }
}

void Practice::tick(Clock::time_point due) {
    bool changed = false;
    {
        const std::lock_guard lock(mutex_);
        const std::vector<theory::Mark> before = state_.marks;
        // At a tick due at 1000 the judging reaches 990. A window ending at 1000 stays open, so a
        // key stamped 995 that arrives at 1003 still counts.
        settle(since_start(due) - GRACE_MS);
        changed = state_.marks != before;
    }
    if (changed) {
        told();
    }
}

void Practice::finish_tempo(std::stop_token stop, std::int64_t end_ms) {
    // Keys played as the last chord ends may still be on their way.
    if (!clock_.sleep_until(start_ + std::chrono::milliseconds(end_ms + GRACE_MS), stop)) {
        // Stopped while waiting: stop does the last judging and clears the state once this thread
        // is joined.
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        settle(end_ms + GRACE_MS);
        state_.running = false;
        state_.target.reset();
    }
    told();
}

void Practice::forget() {
    stop();
    {
        const std::lock_guard lock(mutex_);
        state_.marks.clear();
        state_.change_ms.clear();
        state_.count = 0;
    }
    told();
}

void Practice::stop() {
    // Done without the lock, as the worker may be waiting for it in a callback.
    worker_ = {};  // stops and joins it: nothing sounds after this
    {
        const std::lock_guard lock(mutex_);
        if (!state_.running) {
            return;
        }
        if (run_.mode == PracticeMode::tempo) {
            // With the worker gone no more ticks come, so what ended since its last one is judged
            // here, up to this moment and without the grace.
            settle(since_start(clock_.now()));
        }
        state_.running = false;
        state_.target.reset();
    }
    told();
}

}  // namespace midi
