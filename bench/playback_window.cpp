// Playback with the window at work: the onsets of 64 chords at 600 BPM while the keyboard is
// struck continually and repaints, through the one shared output as in the program, against
// the first chord's onset + k * beat_ms (the thread's own start is the schedule's); and how long
// pressing the stop button or closing the window takes to end the sounding chord.
#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "midi/output_catalogue.h"
#include "midi/playback.h"
#include "midi/shared_output.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stamps each chord's first note on (playback's velocity) and every note off.
class Stamps final : public midi::Output {
public:
    void set_instrument(int) override {}
    void note_on(int, int velocity) override {
        if (velocity == midi::CHORD_VELOCITY && !in_chord_) {
            onsets.push_back(Clock::now());
            in_chord_ = true;
        }
    }
    void note_off(int, int velocity) override {
        if (velocity == midi::CHORD_VELOCITY) {
            in_chord_ = false;
            last_off = Clock::now();
        }
    }
    void close() override {}

    std::vector<Clock::time_point> onsets;
    Clock::time_point last_off;

private:
    bool in_chord_ = false;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

double us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Passes every message on to stamps that outlive it, as closing the window destroys the output.
class Relay final : public midi::Output {
public:
    explicit Relay(Stamps& to) : to_(to) {}
    void set_instrument(int program) override { to_.set_instrument(program); }
    void note_on(int note, int velocity) override { to_.note_on(note, velocity); }
    void note_off(int note, int velocity) override { to_.note_off(note, velocity); }
    void close() override {}

private:
    Stamps& to_;
};

// The shared output and the window over it, stamping what playback sends.
struct Rig {
    Stamps stamps;
    midi::SharedOutput player{std::make_unique<Relay>(stamps)};
    midi::OutputCatalogue outputs{{}, {}, "built-in", {}};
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Onsets while the window is busy: a letter struck and the keyboard repainted in a loop.
    constexpr int chords = 64;
    constexpr int bpm = 600;
    constexpr int rounds = 5;
    const std::chrono::milliseconds beat(midi::beat_ms(bpm));
    std::vector<double> errors_us, round_max_us, drifts_us, first_chord_us;
    for (int round = 0; round < rounds; ++round) {
        Rig rig;
        rig.window.show();
        QApplication::processEvents();
        auto* keys = rig.window.piano_tab->canvas;
        midi::Playback playback;
        std::mutex finished_mutex;
        bool finished = false;
        const auto start = Clock::now();
        playback.start(rig.player, theory::ChordList(chords, "Cmaj7"), bpm, "ピアノ",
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
        first_chord_us.push_back(us(first - start));
        double worst = 0;
        for (std::size_t k = 0; k < rig.stamps.onsets.size(); ++k) {
            const double error = us(rig.stamps.onsets[k] - (first + beat * static_cast<long>(k)));
            errors_us.push_back(error);
            worst = std::max(worst, error);
        }
        round_max_us.push_back(worst);
        drifts_us.push_back(us(rig.stamps.last_off - (first + beat * chords)));
    }
    std::printf("busy_window_onset_error_median\t%.1f\tus\n", percentile(errors_us, 0.5));
    std::printf("busy_window_onset_error_p99\t%.1f\tus\n", percentile(errors_us, 0.99));
    std::printf("busy_window_onset_error_max\t%.1f\tus\n",
                *std::max_element(errors_us.begin(), errors_us.end()));
    std::printf("busy_window_onset_error_max_median_round\t%.1f\tus\n",
                percentile(round_max_us, 0.5));
    std::printf("busy_window_rounds_within_1ms\t%ld\tof 5\n",
                std::count_if(round_max_us.begin(), round_max_us.end(),
                              [](double us) { return us < 1000; }));
    std::printf("busy_window_drift_after_64_chords\t%.1f\tus\n", percentile(drifts_us, 0.5));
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
            stop_us.push_back(us(rig.stamps.last_off - pressed));
        } else {
            rig.window.close();
            close_us.push_back(us(rig.stamps.last_off - pressed));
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
