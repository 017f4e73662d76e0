#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "midi/clock.h"
#include "midi/output.h"
#include "midi/playback.h"
#include "theory/practice.h"

namespace midi {

enum class PracticeMode {
    wait,   // each chord waits for the learner
    tempo,  // a bar of clicks, then each chord in time with the metronome
};

// What the practice plays of the progression sounds on channels of its own, so that it never
// ends a note the learner holds on the first: a tempo run's accompaniment on the second, at 60%
// of the velocity, and the model chord on the third.
inline constexpr int ACCOMPANIMENT_CHANNEL = 1;
inline constexpr int ACCOMPANIMENT_VELOCITY = 60;
inline constexpr int MODEL_CHANNEL = 2;

// Plays what a performance sends on the first channel on `channel` instead, at `percent` of its
// velocity, with its program there too; or nothing of it when not `sound`. What goes to other
// channels (the clicks) goes through as it is.
class OnChannel final : public Output {
public:
    OnChannel(Output& player, int channel, int percent, bool sound = true);
    void set_instrument(int program) override;
    void note_on(int note, int velocity) override;
    void note_off(int note, int velocity) override;
    void channel_note_on(int channel, int note, int velocity) override;
    void channel_note_off(int channel, int note, int velocity) override;
    void channel_set_instrument(int channel, int program) override;
    void control_change(int controller, int value) override;
    void pitch_bend(int value) override;
    void close() override {}

private:
    [[nodiscard]] int share(int velocity) const;
    Output& player_;
    int channel_;
    int percent_;
    bool sound_;
};

// A run of practice: which chords, how they are judged, and at what tempo.
struct PracticeRun {
    Score score{};  // the progression: chords, voicing, pattern and meter
    int bpm = 0;
    std::string instrument{};
    PracticeMode mode = PracticeMode::wait;
    bool inversions = false;    // the lowest key must be the chord's bass
    bool sound_chords = false;  // tempo: the progression sounds too, on the accompaniment channel
    std::size_t first = 0;      // the chords practised: `count` of them (0: all) from `first`
    std::size_t count = 0;
    bool loop = false;  // round again after the last, until stopped
};

// Where the learner's keys come from: a MIDI input or the window's own keyboard.
enum class KeySource { input, screen };

// What a run has found, for the window to show.
struct PracticeState {
    bool running = false;
    PracticeMode mode = PracticeMode::wait;
    std::optional<std::size_t> target;  // the chord to play, by its place in the progression
    std::vector<theory::Mark> marks;    // one per chord of the progression
    std::vector<std::optional<std::int64_t>> change_ms;  // wait: from the chord played before
    std::size_t first = 0;                               // the chords practised
    std::size_t count = 0;
    bool loop = false;
    theory::HeldKeys held;  // every source together
};

// The practice of a progression: it judges the keys held as they change, on the thread that
// reports them, against the chord to play, and in a tempo run plays the count-in, the metronome
// and, if asked, the progression on a thread of its own. Every time is the clock's: the input's
// own time stamps, and the grid the clicks are played on.
class Practice {
public:
    // Told after every change, on the thread that made it.
    using Changed = std::function<void()>;

    Practice(Output& player, Clock& clock, Changed changed);
    ~Practice();
    Practice(const Practice&) = delete;
    Practice& operator=(const Practice&) = delete;

    // Starts a run, stopping one that is running; keys held now count toward the first chord.
    void start(PracticeRun run);
    // Ends the run and what it sounds; once this returns, it sends nothing more. In a tempo run,
    // chords whose time has passed unplayed are marked ×, those still to come stay unmarked.
    void stop();
    // Any thread: the keys down on `source` now, since `at`. Keys held on the sustain pedal are
    // not down.
    void keys_changed(KeySource source, const theory::HeldKeys& keys, Clock::time_point at);
    [[nodiscard]] PracticeState state() const;
    // Stops, and forgets the marks and times: they were of another progression.
    void forget();

private:
    struct Slot;
    void finish_tempo(std::stop_token stop, std::int64_t end_ms);
    void on_chord(const ChordSounding& chord);
    // The clicks' thread has sent what was due then.
    void tick(Clock::time_point due);
    // A loop goes round: the marks and times of its last pass go.
    void new_pass();
    // Judges a tempo run up to `ms` after its start with the keys as they are.
    void settle(std::int64_t ms);
    void add_pass();
    void judge_wait(std::int64_t ms);
    [[nodiscard]] std::int64_t since_start(Clock::time_point at) const;
    [[nodiscard]] theory::HeldKeys held() const { return keys_[0] | keys_[1]; }
    void told();

    Output& player_;
    Clock& clock_;
    Changed changed_;

    mutable std::mutex mutex_;
    PracticeRun run_;
    PracticeState state_;
    std::array<theory::HeldKeys, 2> keys_;
    std::vector<theory::ChordTarget> targets_;  // of the progression's chords
    Clock::time_point start_{};
    // Waiting: when the chord before was played, its pitch classes, and whether a wrong chord
    // was held since.
    std::optional<std::int64_t> last_played_;
    theory::PitchClasses before_;
    bool wrong_ = false;
    // In time: the chords' windows as passes are added, the first not opened yet, the pass to add
    // next, where the keys last changed, and how far the run has been judged.
    std::vector<Slot> slots_;
    std::size_t next_slot_ = 0;
    std::size_t first_open_ = 0;  // none before it waits to be judged
    std::size_t passes_ = 0;
    std::int64_t next_pass_half_ = 0;
    std::int64_t shift_ms_ = 0;
    std::int64_t keys_since_ = 0;
    std::int64_t settled_ = INT64_MIN;
    std::atomic<bool> looping_{false};
    std::jthread worker_;
};

}  // namespace midi
