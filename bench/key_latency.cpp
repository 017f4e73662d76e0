// Time from the keyboard widget receiving a mouse press to the MIDI output being called with the
// note on, through the shared output as in the program, over many presses of every key.
#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bound.h"
#include "bench/timing.h"
#include "midi/shared_output.h"
#include "ui/piano/piano_tab.h"

namespace {

using bench::Clock;
using bench::percentile;

// Sends made-up mouse presses straight to the keyboard widget and takes the time until the output
// stamps the note on. The piano tab plays through the shared output, which holds the stamping one.
// sendEvent returns once the widget has handled the event, so the stamp is read straight
// afterwards without a lock; note_on must therefore be called within it. Each press is followed by
// its release, untimed.
class StampingOutput final : public midi::Output {
public:
    void set_instrument(int) override {}
    void note_on(int, int) override { last_on = Clock::now(); }
    void note_off(int, int) override {}
    void channel_note_on(int, int, int) override {}
    void channel_note_off(int, int, int) override {}
    void channel_set_instrument(int, int) override {}
    void control_change(int, int) override {}
    void pitch_bend(int) override {}
    void close() override {}
    Clock::time_point last_on;
};

}  // namespace

int main(int argc, char** argv) {
    const bench::Bound bound("key_latency", std::chrono::minutes(10));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The shared output owns this from the next line on; the pointer is kept only to read the
    // stamps, and is valid only while player lives.
    auto* stamps = new StampingOutput;
    midi::SharedOutput player{std::unique_ptr<midi::Output>(stamps)};
    const StampingOutput& output = *stamps;
    ui::PianoTab tab(player);
    tab.canvas->setFixedSize(700, 420);
    tab.show();
    QApplication::processEvents();

    constexpr int presses = 20000;
    std::vector<double> latencies_us;
    latencies_us.reserve(presses);
    for (int i = 0; i < presses; ++i) {
        // Spots inside the 700 by 420 canvas: x from 25 to 674, y from 50 to 409. Press 13 lands
        // at 25 + 689 % 650 = 64 and 50 + 481 % 360 = 171. The pair repeats only after 23,400
        // presses, so all 20,000 spots differ.
        const QPointF at(25 + (i * 53) % 650, 50 + (i * 37) % 360);
        QMouseEvent press(QEvent::MouseButtonPress, at, tab.canvas->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tab.canvas->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        const Clock::time_point received = Clock::now();
        QApplication::sendEvent(tab.canvas, &press);
        latencies_us.push_back(
            std::chrono::duration<double, std::micro>(output.last_on - received).count());
        QApplication::sendEvent(tab.canvas, &release);
        if (i % 64 == 0) {
            QApplication::processEvents();  // let the keyboard repaint, outside the timing
        }
    }
    std::printf("key_press_to_note_on_median\t%.2f\tus\n", percentile(latencies_us, 0.5));
    std::printf("key_press_to_note_on_p99\t%.2f\tus\n", percentile(latencies_us, 0.99));
    return 0;
}
