// Playback with the window at work: the onsets of 64 chords at 600 BPM while the keyboard is
// struck continually and repaints, through the one shared output as in the program, against
// the first chord's onset + k * beat_ms (the thread's own start is the schedule's); and how long
// pressing the stop button or closing the window takes to end the sounding chord.
#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/bound.h"
#include "bench/timing.h"
#include "midi/device_catalogue.h"
#include "midi/playback.h"
#include "midi/shared_output.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"

namespace {

using bench::ChordStamps;
using bench::Clock;
using bench::micros;
using bench::percentile;

// Passes every message on to stamps that outlive it, as closing the window destroys the output.
class Relay final : public midi::Output {
public:
    explicit Relay(ChordStamps& to) : to_(to) {}
    void set_instrument(int program) override { to_.set_instrument(program); }
    void note_on(int note, int velocity) override { to_.note_on(note, velocity); }
    void note_off(int note, int velocity) override { to_.note_off(note, velocity); }
    void channel_note_on(int channel, int note, int velocity) override {
        to_.channel_note_on(channel, note, velocity);
    }
    void channel_note_off(int channel, int note, int velocity) override {
        to_.channel_note_off(channel, note, velocity);
    }
    void channel_set_instrument(int channel, int program) override {
        to_.channel_set_instrument(channel, program);
    }
    void control_change(int controller, int value) override {
        to_.control_change(controller, value);
    }
    void pitch_bend(int value) override { to_.pitch_bend(value); }
    void close() override {}

private:
    ChordStamps& to_;
};

// The shared output and the window over it, stamping what playback sends.
struct Rig {
    ChordStamps stamps;
    midi::SharedOutput player{std::make_unique<Relay>(stamps)};
    midi::DeviceCatalogue outputs{{}, {}, "built-in", {}};
    ui::QtDialogs dialogs;
    std::mt19937 random{1};
    ui::MainApp window{player, outputs, dialogs, random};
};

void strike(QWidget* keys, int code, QEvent::Type type) {
    QKeyEvent event(type, code, Qt::NoModifier);
    QApplication::sendEvent(keys, &event);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Bound bound("playback_window", std::chrono::minutes(10));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Onsets while the window is busy: a letter struck and the keyboard repainted in a loop.
    constexpr int chords = 64;
    constexpr int bpm = 600;
    bench::OnsetReport report(std::chrono::milliseconds(midi::beat_ms(bpm)), chords);
    std::vector<double> first_chord_us;
    for (int round = 0; round < 5; ++round) {
        Rig rig;
        rig.window.show();
        QApplication::processEvents();
        auto* keys = rig.window.piano_tab->canvas;
        midi::Playback playback;
        std::mutex finished_mutex;
        bool finished = false;
        const auto start = Clock::now();
        playback.start(
            rig.player,
            {{theory::SheetChords(chords, theory::generated_chord("Cmaj7"))}, bpm, "ピアノ"},
            midi::steady_clock(), {}, [&] {
                const std::lock_guard lock(finished_mutex);
                finished = true;
            });
        for (int i = 0;; ++i) {
            {
                const std::lock_guard lock(finished_mutex);
                if (finished) {
                    break;
                }
            }
            const int code = i % 2 == 0 ? Qt::Key_A : Qt::Key_J;
            strike(keys, code, QEvent::KeyPress);
            keys->repaint();
            strike(keys, code, QEvent::KeyRelease);
            keys->repaint();
            QApplication::processEvents();
        }
        playback.stop();
        const auto first = rig.stamps.onsets.front();
        first_chord_us.push_back(micros(first - start));
        report.add_round(first, rig.stamps);
    }
    report.print("busy_window");
    std::printf("busy_window_start_to_first_chord_median\t%.1f\tus\n",
                percentile(first_chord_us, 0.5));

    // The stop button and the close button, a quarter into a one-second chord.
    std::vector<double> stop_us, close_us;
    for (int i = 0; i < 40; ++i) {
        Rig rig;
        rig.window.show();
        ui::ChordProgressionTab* tab = rig.window.chord_tab;
        tab->bpm_var->setText(QStringLiteral("60"));
        tab->generate_progression();
        tab->play_progression();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto pressed = Clock::now();
        if (i % 2 == 0) {
            tab->play_button->click();
            stop_us.push_back(micros(rig.stamps.last_off - pressed));
        } else {
            rig.window.close();
            close_us.push_back(micros(rig.stamps.last_off - pressed));
        }
    }
    std::printf("stop_to_last_note_off_median\t%.1f\tus\n", percentile(stop_us, 0.5));
    std::printf("stop_to_last_note_off_max\t%.1f\tus\n",
                *std::max_element(stop_us.begin(), stop_us.end()));
    std::printf("close_to_last_note_off_median\t%.1f\tus\n", percentile(close_us, 0.5));
    std::printf("close_to_last_note_off_max\t%.1f\tus\n",
                *std::max_element(close_us.begin(), close_us.end()));
    return 0;
}
