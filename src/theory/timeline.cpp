#include "theory/timeline.h"

#include <algorithm>

namespace theory {
namespace {

// Builds a pass's events, each at a whole millisecond computed from the start of the pass.
class Score {
public:
    Score(std::int64_t beat_ms, std::int64_t first_half)
        : beat_ms_(beat_ms), first_half_(first_half) {}

    // The time of half beat `k` of the pass, on the performance's grid.
    [[nodiscard]] std::int64_t half(std::int64_t k) const {
        return on_grid(first_half_ + k) - on_grid(first_half_);
    }
    // Whether half beat `k` of the pass is a beat, and the first of a bar of `per_bar` beats.
    [[nodiscard]] bool on_beat(std::int64_t k) const { return (first_half_ + k) % 2 == 0; }
    [[nodiscard]] bool bar_line(std::int64_t k, int per_bar) const {
        return (first_half_ + k) % (2 * per_bar) == 0;
    }
    [[nodiscard]] std::int64_t beat_ms() const { return beat_ms_; }

    // Notes are written in the order they start, each with its end, so that a stable sort by
    // time alone ends a note before the same note is struck again at that time, and a note
    // shorter than a millisecond right after it starts.
    void note(std::int64_t from, std::int64_t until, int channel, int note, int velocity) {
        events_.push_back({from, true, channel, note, velocity});
        events_.push_back({std::max(from, until), false, channel, note, velocity});
    }

    [[nodiscard]] std::vector<NoteEvent> sorted() && {
        std::ranges::stable_sort(events_, {}, &NoteEvent::at_ms);
        return std::move(events_);
    }

private:
    [[nodiscard]] std::int64_t on_grid(std::int64_t g) const { return grid_time(g, beat_ms_); }

    std::int64_t beat_ms_;
    std::int64_t first_half_;
    std::vector<NoteEvent> events_;
};

void chord(Score& score, Pattern pattern, std::int64_t first, int halves,
           const std::vector<int>& voiced, std::int64_t spread) {
    if (voiced.empty() || halves <= 0) {
        return;
    }
    std::vector<int> rising = voiced;
    std::ranges::sort(rising);
    const std::int64_t last = first + halves;
    const auto strike = [&](std::span<const int> notes, std::int64_t from, std::int64_t until,
                            std::int64_t apart) {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const std::int64_t at = std::min(
                score.half(from) + apart * static_cast<std::int64_t>(i), score.half(until));
            score.note(at, score.half(until), CHORD_CHANNEL, notes[i], TIMELINE_CHORD_VELOCITY);
        }
    };
    switch (pattern) {
        case Pattern::block:
            strike(voiced, first, last, 0);
            break;
        case Pattern::arpeggio: {
            // From the lowest, a half beat apart and round again, each note held until it is
            // struck again or the chord ends, as a pianist's hand holds a broken chord. A chord
            // with fewer half beats than notes sounds them all, evenly within its length.
            const auto count = static_cast<std::int64_t>(rising.size());
            const std::int64_t start = score.half(first);
            const std::int64_t end = score.half(last);
            const auto strike_time = [&](std::int64_t j) {
                return halves >= count ? score.half(first + j) : start + (end - start) * j / count;
            };
            const std::int64_t strikes = std::max<std::int64_t>(halves, count);
            for (std::int64_t j = 0; j < strikes; ++j) {
                const std::int64_t until = j + count < strikes ? strike_time(j + count) : end;
                score.note(strike_time(j), until, CHORD_CHANNEL,
                           rising[static_cast<std::size_t>(j % count)], TIMELINE_CHORD_VELOCITY);
            }
            break;
        }
        case Pattern::bass_and_chord: {
            const std::span<const int> bass(rising.data(), 1);
            const std::span<const int> rest(rising.data() + 1, rising.size() - 1);
            if (halves == 1) {
                strike(rising, first, last, 0);  // no time to part them: the whole chord
                break;
            }
            if (halves == 2) {
                // A beat: the bass on the beat, the rest on its second half.
                strike(bass, first, first + 1, 0);
                strike(rest, first + 1, last, 0);
                break;
            }
            strike(bass, first, first + 2, 0);
            for (std::int64_t k = first + 2; k < last; k += 2) {
                strike(rest, k, std::min(k + 2, last), 0);
            }
            break;
        }
        case Pattern::strum:
            for (std::int64_t k = first; k < last; k += 2) {
                strike(rising, k, std::min(k + 2, last), spread);
            }
            break;
    }
}

void click(Score& score, std::int64_t beat_half, bool accented) {
    const std::int64_t at = score.half(beat_half);
    score.note(at, at + score.beat_ms() / 32, CLICK_CHANNEL, accented ? ACCENTED_CLICK : CLICK,
               accented ? ACCENTED_CLICK_VELOCITY : CLICK_VELOCITY);
}

}  // namespace

int next_length(int half_beats, bool longer) {
    if (longer) {
        const auto* next = std::ranges::upper_bound(HALF_BEAT_LENGTHS, half_beats);
        return next != HALF_BEAT_LENGTHS.end() ? *next : HALF_BEAT_LENGTHS.back();
    }
    const auto* first_not_shorter = std::ranges::lower_bound(HALF_BEAT_LENGTHS, half_beats);
    return first_not_shorter != HALF_BEAT_LENGTHS.begin() ? *(first_not_shorter - 1)
                                                          : HALF_BEAT_LENGTHS.front();
}

int beats_per_bar(Meter meter) {
    return std::ranges::find(METERS, meter, &MeterName::meter)->beats_per_bar;
}

namespace {

// The pass on a grid of `beat` units a beat, a strum spreading its notes `spread` units apart.
Timeline build(std::span<const SheetChord> chords, const Performance& how,
               std::span<const int> led_from, std::int64_t beat, std::int64_t spread) {
    Timeline built;
    Score score(beat, std::max<std::int64_t>(how.first_half_beat, 0));
    const int per_bar = beats_per_bar(how.meter);
    const std::int64_t lead_in = how.count_in ? 2 * per_bar : 0;  // in half beats
    for (std::int64_t k = 0; k < lead_in; k += 2) {
        click(score, k, k == 0);
    }
    const std::vector<std::vector<int>> voiced = voice(chords, how.voicing, led_from);
    std::int64_t at = lead_in;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        const int halves = half_beats_of(chords[i]);
        chord(score, how.pattern, at, halves, voiced[i], spread);
        built.chords.push_back({score.half(at), score.half(at + halves), voiced[i]});
        at += halves;
    }
    if (how.metronome) {
        for (std::int64_t k = lead_in; k < at; ++k) {
            if (score.on_beat(k)) {
                click(score, k, score.bar_line(k, per_bar));
            }
        }
    }
    built.count_in_ms = score.half(lead_in);
    built.end_ms = score.half(at);
    built.half_beats = at;
    built.events = std::move(score).sorted();
    return built;
}

}  // namespace

Timeline timeline(std::span<const SheetChord> chords, const Performance& how,
                  std::span<const int> led_from) {
    if (how.bpm <= 0) {
        return {};
    }
    return build(chords, how, led_from, 60000 / how.bpm, STRUM_SPREAD_MS);
}

Timeline timeline_in_ticks(std::span<const SheetChord> chords, const Performance& how,
                           std::int64_t ticks_per_beat) {
    // A strum's 10 ms in ticks at the tempo; with no tempo, its notes together.
    const std::int64_t spread =
        how.bpm > 0 ? STRUM_SPREAD_MS * ticks_per_beat * how.bpm / 60000 : 0;
    return build(chords, how, {}, ticks_per_beat, spread);
}

}  // namespace theory
