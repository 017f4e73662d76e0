#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "midi/clock.h"
#include "midi/output.h"
#include "theory/chord.h"
#include "theory/sheet_chord.h"
#include "theory/tempo.h"
#include "theory/timeline.h"
#include "theory/voicing.h"

namespace midi {

inline constexpr int CHORD_VELOCITY = 100;

// The tempos the form accepts. The file keeps the tempo as typed; playback's beat is a whole
// number of milliseconds, the fraction dropped.
inline constexpr int MIN_BPM = theory::MIN_BPM;
inline constexpr int MAX_BPM = theory::MAX_BPM;

// 60000 / bpm with the fraction dropped; 0 for a tempo of zero or below, which plays nothing.
[[nodiscard]] constexpr int beat_ms(int bpm) {
    return bpm > 0 ? 60000 / bpm : 0;
}

// A progression as it plays: its chords, how they are voiced, which edit of it this is, the
// pattern they are played in, the bars they fall in, and whether the beats are clicked.
struct Score {
    theory::SheetChords chords;
    theory::Voicing voicing = theory::Voicing::as_spelled;
    unsigned version = 0;
    theory::Pattern pattern = theory::Pattern::block;
    theory::Meter meter = theory::Meter::four_four;
    bool metronome = false;
};

// The progression as it stands now, handed to playback, which reads it again as each pass of a
// loop begins: an edit is heard from the next pass. Any thread.
class ScoreSource {
public:
    void set(Score score);
    [[nodiscard]] Score get() const;

private:
    mutable std::mutex mutex_;
    Score score_;
};

// A chord as it started: its place in its pass's progression, which edit of the progression
// that was, and the notes that sound.
struct ChordSounding {
    std::size_t index = 0;
    unsigned version = 0;
    std::vector<int> notes;
    Clock::time_point due{};  // where it falls on the grid: when its first notes were due
};

// Told of each chord once its notes have gone on.
using ChordStarted = std::function<void(const ChordSounding& chord)>;

// Sounds the notes together for duration_ms, blocking the calling thread; a stop request ends
// them at once. False when stopped.
bool play_notes(Output& player, std::span<const int> notes, int velocity = CHORD_VELOCITY,
                int duration_ms = 500, Clock& clock = steady_clock(), std::stop_token stop = {});

// What to play: the score's chords from `first` to the end, or `first` alone for its length
// (without clicks). Each later pass of a loop reads its score from `later` when given (led on from
// the chord before). A count-in is a bar of clicks before the first pass.
struct Performance {
    Score score;
    int bpm = 0;
    std::string instrument;
    std::size_t first = 0;
    bool alone = false;
    const ScoreSource* later = nullptr;
    bool count_in = false;
    // Where the first pass begins on the clock (its count-in's first click): now, unless given.
    std::optional<Clock::time_point> at{};
};

// Sends a timeline's note: on the first channel as note_on/off, on another as channel_note_on/off.
void send(Output& player, const theory::NoteEvent& event);

// Plays the performance with the instrument's program sent first, each pass the timeline of its
// score (theory::timeline), blocking until the last note has ended. Every event falls at the
// performance's start plus its time on one grid of half beats, so slow sends never add up to
// drift; after the last chord the first follows on the same grid while `loop` holds (it is read
// as each pass ends), the bars and beats counted on. Each chord is told of once its first notes
// have gone on, however its pattern plays it. Woken after a stall (more than a beat and more than
// 100 ms late), it ends what sounds, skips what has passed and goes on from the chord due now (a
// count-in's click), on a grid that starts then; woken less late, it sends every event, catching
// up on the grid. A stop request ends every note sounding at once, clicks included, and nothing
// more is sent. A tempo of zero or below sends the program change and no notes. False when
// stopped.
// `on_time` is told the grid time of each moment's events once they are sent.
bool perform(Output& player, const Performance& performance, const std::atomic<bool>& loop,
             Clock& clock = steady_clock(), std::stop_token stop = {},
             const ChordStarted& on_chord = {},
             const std::function<void(Clock::time_point due)>& on_time = {});

// The whole list once, each symbol read as the generator writes it.
bool play_chords(Output& player, const theory::ChordList& chords, int bpm,
                 std::string_view instrument, Clock& clock = steady_clock(),
                 std::stop_token stop = {}, const ChordStarted& on_chord = {});

// A performance on a thread of its own, so the window goes on working meanwhile.
class Playback {
public:
    Playback() = default;
    ~Playback() { stop(); }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Starts playing, first stopping a playback that is still running. The callbacks run on the
    // playback thread: `on_chord` as each chord starts, `on_finished` last, however it ended.
    void start(Output& player, Performance performance, Clock& clock, ChordStarted on_chord,
               std::function<void()> on_finished);
    // Whether the list goes round again once it ends; changes the running playback too.
    void set_loop(bool loop) { loop_.store(loop); }
    // Ends the sounding chord; once this returns, playback sends nothing more.
    void stop();

private:
    std::atomic<bool> loop_{false};
    std::jthread thread_;
};

}  // namespace midi
