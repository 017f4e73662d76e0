// MIDI input, through the real reading path against the double of PortMidi's functions: how long
// a note takes from the device to the output (delivered at random moments, so against every
// phase of the reading thread's millisecond), what an open input that receives nothing costs in
// CPU, and how long searching for devices again takes with an output and an input open.
#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

#include "bench/bound.h"
#include "bench/timing.h"
#include "doubles/fake_portmidi.h"
#include "doubles/scripted_sequencer.h"
#include "midi/device_catalogue.h"
#include "midi/input_through.h"
#include "midi/port_watch.h"
#include "midi/portmidi_port.h"
#include "midi/shared_output.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"

namespace {

// Stamps each note on as it arrives.
class Arrivals final : public midi::Output {
public:
    void set_instrument(int) override {}
    void note_on(int, int) override {
        const std::lock_guard lock(mutex_);
        last_ = bench::Clock::now();
        ++count_;
        arrived_.notify_all();
    }
    void note_off(int, int) override {}
    void channel_note_on(int, int, int) override {}
    void channel_note_off(int, int, int) override {}
    void channel_set_instrument(int, int) override {}
    void control_change(int, int) override {}
    void pitch_bend(int) override {}
    void close() override {}

    bench::Clock::time_point wait_for(int count) {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return count_ >= count; });
        return last_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    bench::Clock::time_point last_;
    int count_ = 0;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// From a note's delivery to its arrival at the output, at random moments, and after a silence;
// and what an open input that receives nothing costs, over five seconds.
void measure(midi::PortMidi& portmidi, midi::PortWatcher* watcher, const char* variant) {
    auto owned = std::make_unique<Arrivals>();
    Arrivals& arrivals = *owned;
    midi::SharedOutput shared(std::move(owned));
    midi::InputThrough through(shared, {});
    auto input =
        portmidi.open_input(1,
                            {.on_message = [&](const midi::InputMessage& m) { through.receive(m); },
                             .on_lost = {},
                             .on_failure = {}},
                            watcher);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pause_us(200, 3000);
    std::vector<double> latency_us;
    int sent_notes = 0;
    for (int i = 0; i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        const auto sent = bench::Clock::now();
        fake_portmidi::deliver(1, {{0x90, 60, 100}, {0x80, 60, 0}});
        latency_us.push_back(bench::micros(arrivals.wait_for(++sent_notes) - sent));
    }
    std::printf("input_to_output_median%s\t%.1f\tus\n", variant,
                bench::percentile(latency_us, 0.5));
    std::printf("input_to_output_p99%s\t%.1f\tus\n", variant, bench::percentile(latency_us, 0.99));
    // The first note after a silence, when the reader sleeps or looks less often.
    std::vector<double> first_us;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100 + pause_us(random) / 10));
        const auto sent = bench::Clock::now();
        fake_portmidi::deliver(1, {{0x90, 60, 100}, {0x80, 60, 0}});
        first_us.push_back(bench::micros(arrivals.wait_for(++sent_notes) - sent));
    }
    std::printf("input_first_note_after_silence_median%s\t%.1f\tus\n", variant,
                bench::percentile(first_us, 0.5));
    std::printf("input_first_note_after_silence_max%s\t%.1f\tus\n", variant,
                bench::percentile(first_us, 1.0));
    // An open input that receives nothing: the whole process's CPU over five seconds, all of it
    // the reading thread's, from a second and a half after the last note (the reader looks every
    // millisecond for a second after a message, as while a passage plays).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double cpu_before = thread_cpu_seconds();
    const auto wall_before = bench::Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = thread_cpu_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(bench::Clock::now() - wall_before).count();
    std::printf("idle_input_cpu%s\t%.2f\t%% of a core\n", variant, 100 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Bound bound("input_latency", std::chrono::minutes(10));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fake_portmidi::reset();
    fake_portmidi::state().devices = {{"Synth"}, {"Keys", false}};
    auto portmidi = midi::PortMidi::initialise();

    // On the ALSA sequencer, the reader sleeps on the port's doorbell after a silence; here the
    // doorbell is the double's, rung as the device's messages are delivered. Without the
    // sequencer it looks every 1.7 ms.
    {
        doubles::ScriptedSequencer sequencer;
        midi::PortWatcher watcher(sequencer.link());
        fake_portmidi::state().on_open_input = [&](int id) {
            sequencer.subscribe({{24, 0}, {130, id}});
        };
        fake_portmidi::state().on_deliver = [&](int) { sequencer.ring({24, 0}); };
        measure(*portmidi, &watcher, "");
        fake_portmidi::state().on_open_input = {};
        fake_portmidi::state().on_deliver = {};
    }
    measure(*portmidi, nullptr, "_without_sequencer");
    // Searching again with an output and an input open, as the window does it.
    {
        midi::SharedOutput player;
        midi::DeviceCatalogue devices(
            portmidi->devices(),
            [&](int id, int program) { return portmidi->open_output(id, program); }, "built-in", {},
            [&](int id, midi::InputHandlers handlers) {
                return portmidi->open_input(id, std::move(handlers));
            },
            [&] {
                portmidi->search_again();
                return portmidi->devices();
            });
        ui::QtDialogs dialogs;
        std::mt19937 random(1);
        ui::MainApp window(player, devices, dialogs, random);
        static_cast<void>(player.replace(devices.open(0, 0)));
        window.output_chooser->set_in_use(0);
        window.input_chooser->choose(0);
        std::vector<double> search_us;
        for (int i = 0; i < 50; ++i) {
            const auto start = bench::Clock::now();
            window.search_devices();
            search_us.push_back(bench::micros(bench::Clock::now() - start));
        }
        if (!window.input_chooser->in_use() || window.output_chooser->in_use() != 0u) {
            std::fprintf(stderr, "the devices were not opened again\n");
            return 1;
        }
        std::printf("search_again_two_devices_open_median\t%.1f\tus\n",
                    bench::percentile(search_us, 0.5));
        window.close();
    }
    return 0;
}
