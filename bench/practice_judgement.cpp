// Practice: how long the note that completes a chord takes to be judged. From the moment the
// input's reading thread hands it on to the verdict, which is what the session itself costs; and
// from the device's buffer, through the PortMidi double's reading thread, which adds the wait
// for its next look.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "bench/bound.h"
#include "bench/timing.h"
#include "doubles/fake_portmidi.h"
#include "midi/input_through.h"
#include "midi/portmidi_port.h"
#include "midi/practice.h"
#include "midi/shared_output.h"
#include "theory/chord_text.h"

namespace {

// The moment each chord was judged: the chord to play moved on.
class Verdicts {
public:
    void told(const midi::PracticeState& state) {
        const std::lock_guard lock(mutex_);
        if (state.target != target_) {
            target_ = state.target;
            last_ = bench::Clock::now();
            ++count_;
            judged_.notify_all();
        }
    }
    bench::Clock::time_point wait_for(int count) {
        std::unique_lock lock(mutex_);
        judged_.wait(lock, [&] { return count_ >= count; });
        return last_;
    }

private:
    std::mutex mutex_;
    std::condition_variable judged_;
    std::optional<std::size_t> target_{0};
    bench::Clock::time_point last_;
    int count_ = 0;
};

}  // namespace

int main() {
    const bench::Bound bound("practice_judgement", std::chrono::minutes(10));
    fake_portmidi::reset();
    fake_portmidi::state().devices = {{"Synth"}, {"Keys", false}};
    auto portmidi = midi::PortMidi::initialise();

    midi::NoOutput silent;
    midi::SharedOutput shared(std::make_unique<midi::NoOutput>());
    midi::InputThrough through(shared, {});
    Verdicts verdicts;
    midi::Practice* session = nullptr;
    midi::Practice practice(silent, midi::steady_clock(), [&] { verdicts.told(session->state()); });
    session = &practice;
    through.listen([&](const std::bitset<128>& keys, midi::Clock::time_point at) {
        practice.keys_changed(midi::KeySource::input, keys, at);
    });
    // C and F in turn, waiting on each, round and round.
    midi::PracticeRun run;
    run.score.chords = {*theory::read_chord("C"), *theory::read_chord("F")};
    run.loop = true;
    practice.start(run);

    bench::Clock::time_point handed_on;
    auto input = portmidi->open_input(1, {.on_message =
                                              [&](const midi::InputMessage& m) {
                                                  handed_on = bench::Clock::now();
                                                  through.receive(m);
                                              },
                                          .on_lost = {},
                                          .on_failure = {}});
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pause_us(200, 3000);
    std::vector<double> on_thread_us;
    std::vector<double> from_device_us;
    for (int i = 1; i <= 2000; ++i) {
        const bool c = i % 2 == 1;
        const std::uint8_t root = c ? 60 : 65;
        const std::uint8_t third = c ? 64 : 69;
        const std::uint8_t fifth = c ? 67 : 72;
        // The first two keys ahead; the third completes the chord.
        fake_portmidi::deliver(1, {{0x90, root, 90}, {0x90, third, 90}});
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        const auto sent = bench::Clock::now();
        fake_portmidi::deliver(1, {{0x90, fifth, 90}});
        const auto judged = verdicts.wait_for(i);
        on_thread_us.push_back(bench::micros(judged - handed_on));
        from_device_us.push_back(bench::micros(judged - sent));
        fake_portmidi::deliver(1, {{0x80, root, 0}, {0x80, third, 0}, {0x80, fifth, 0}});
    }
    input->close();
    practice.stop();
    std::printf("practice_judgement_median\t%.1f\tus\n", bench::percentile(on_thread_us, 0.5));
    std::printf("practice_judgement_p99\t%.1f\tus\n", bench::percentile(on_thread_us, 0.99));
    std::printf("practice_device_to_judgement_p99\t%.1f\tus\n",
                bench::percentile(from_device_us, 0.99));
    return 0;
}
