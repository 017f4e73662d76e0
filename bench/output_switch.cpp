// Time from choosing an output in the drop-down to the first message on it: for a MIDI device
// (the switch itself; a stand-in that opens at once takes PortMidi's place), and for the built-in
// synthesizer, which loads FluidSynth and the SoundFont and opens the audio output first. The
// audio output is the PulseAudio server run_all.py starts; given its process (BENCH_PULSE_PID),
// the server is then stopped, as a hung one is, and switching away from the synthesizer, loading
// it, and closing the window are timed against it.
#include <signal.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "audio/fluidsynth_output.h"
#include "bench/bound.h"
#include "bench/timing.h"
#include "midi/device_catalogue.h"
#include "midi/shared_output.h"
#include "ui/main_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stamps the first message it is sent.
class FirstMessage final : public midi::Output {
public:
    explicit FirstMessage(Clock::time_point& at) : at_(at) {}
    void set_instrument(int) override { stamp(); }
    void note_on(int, int) override { stamp(); }
    void note_off(int, int) override { stamp(); }
    void channel_note_on(int, int, int) override { stamp(); }
    void channel_note_off(int, int, int) override { stamp(); }
    void channel_set_instrument(int, int) override {}
    void control_change(int, int) override { stamp(); }
    void pitch_bend(int) override { stamp(); }
    void close() override {}

private:
    void stamp() {
        if (!stamped_) {
            at_ = Clock::now();
            stamped_ = true;
        }
    }
    Clock::time_point& at_;
    bool stamped_ = false;
};

// Boxes are counted, not shown: nobody is there to close them.
class CountedDialogs final : public ui::Dialogs {
public:
    std::optional<QString> ask_save_path(const QString&, const QString&) override { return {}; }
    std::optional<ui::SavePath> ask_save_path_among(const QStringList&) override { return {}; }
    std::optional<QString> ask_open_path(const QStringList&) override { return {}; }
    int ask(const QString&, const QString&, const QStringList&) override {
        ++shown;
        return -1;
    }
    bool confirm(const QString&, const QString&) override { return false; }
    void information(const QString&, const QString&) override { ++shown; }
    void warning(const QString&, const QString&) override { ++shown; }
    void error(const QString&, const QString&) override { ++shown; }
    int choose(const QString&, const QString&, const QStringList&) override {
        ++shown;
        return -1;
    }
    std::unique_ptr<ui::Progress> show_progress(const QString&, const QString&,
                                                std::function<void()>) override {
        struct Counted final : ui::Progress {
            void set_share_done(double) override {}
        };
        ++shown;
        return std::make_unique<Counted>();
    }
    int shown = 0;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Bound bound("output_switch", std::chrono::minutes(10));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Clock::time_point first_message;
    midi::SharedOutput player(std::make_unique<FirstMessage>(first_message));
    midi::DeviceCatalogue outputs(
        {{0, "Device A", "ALSA", true}, {1, "Device B", "ALSA", true}},
        [&](int, int program) {
            auto device = std::make_unique<FirstMessage>(first_message);
            device->set_instrument(program);
            return device;
        },
        "built-in",
        [](int program) { return audio::open_built_in_synth(audio::DEFAULT_SOUNDFONT, program); });
    CountedDialogs dialogs;
    std::mt19937 random(1);
    ui::MainApp window(player, outputs, dialogs, random);
    window.output_chooser->set_in_use(0);
    window.show();
    QApplication::processEvents();

    std::vector<double> device_us;
    for (int i = 1; i <= 200; ++i) {
        const auto chosen = Clock::now();
        window.output_chooser->choose(static_cast<std::size_t>(i % 2));
        device_us.push_back(us(first_message - chosen));
    }

    // Memory before the synthesizer is first loaded, and after it has been loaded and closed ten
    // times (as when a user goes back and forth between it and MIDI devices).
    const double before_mb = bench::resident_mb();
    std::vector<double> synth_ms;
    for (int i = 0; i < 10; ++i) {
        window.output_chooser->choose(0);
        const auto chosen = Clock::now();
        window.output_chooser->choose(outputs.synth_index());
        while (window.output_chooser->loading()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (window.output_chooser->in_use() != outputs.synth_index()) {
            std::fprintf(stderr, "the built-in synthesizer could not play\n");
            return 1;
        }
        synth_ms.push_back(ms(Clock::now() - chosen));
    }
    window.output_chooser->choose(0);
    const double after_mb = bench::resident_mb();

    // The server stops answering while the synthesizer plays.
    const pid_t server = static_cast<pid_t>(qEnvironmentVariableIntValue("BENCH_PULSE_PID"));
    const auto load_synth = [&] {
        window.output_chooser->choose(outputs.synth_index());
        while (window.output_chooser->loading()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    };
    double switch_away_ms = -1;
    double gives_up_ms = -1;
    double close_ms = -1;
    if (server > 0) {
        load_synth();
        kill(server, SIGSTOP);
        auto chosen = Clock::now();
        window.output_chooser->choose(0);
        switch_away_ms = ms(Clock::now() - chosen);
        chosen = Clock::now();
        load_synth();  // it cannot connect: told, and the device stays
        gives_up_ms = ms(Clock::now() - chosen);
        kill(server, SIGCONT);
        load_synth();
        kill(server, SIGSTOP);
        chosen = Clock::now();
        window.close();
        close_ms = ms(Clock::now() - chosen);
        kill(server, SIGCONT);
    }
    std::printf("switch_to_device_first_message_median\t%.1f\tus\n", median(device_us));
    std::printf("switch_to_synth_ready_first_time\t%.1f\tms\n", synth_ms.front());
    std::printf("switch_to_synth_ready_again_median\t%.1f\tms\n",
                median(std::vector<double>(synth_ms.begin() + 1, synth_ms.end())));
    std::printf("resident_memory_before_synth\t%.1f\tMB\n", before_mb);
    std::printf("resident_memory_after_ten_synth_switches\t%.1f\tMB\n", after_mb);
    if (server > 0) {
        std::printf("stopped_server_switch_from_synth\t%.1f\tms\n", switch_away_ms);
        std::printf("stopped_server_synth_gives_up\t%.1f\tms\n", gives_up_ms);
        std::printf("stopped_server_close_window\t%.1f\tms\n", close_ms);
    }
    window.close();
    return 0;
}
