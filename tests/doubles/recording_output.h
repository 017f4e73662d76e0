#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "midi/clock.h"
#include "midi/output.h"

namespace doubles {

enum class Kind { program, on, off, close, control, bend };

struct Sent {
    Kind kind;
    int data1 = 0;
    int data2 = 0;
    long long at_ms = 0;  // milliseconds on the recorder's clock, 0 without one
    int channel = 0;      // counted from 0

    bool operator==(const Sent&) const = default;
};

inline Sent program(int number, long long at_ms = 0) {
    return {Kind::program, number, 0, at_ms};
}
inline Sent on(int note, int velocity, long long at_ms = 0) {
    return {Kind::on, note, velocity, at_ms};
}
inline Sent off(int note, int velocity, long long at_ms = 0) {
    return {Kind::off, note, velocity, at_ms};
}
// A note on another channel: the metronome's clicks on channel 9.
inline Sent on_channel(int channel, int note, int velocity, long long at_ms = 0) {
    return {Kind::on, note, velocity, at_ms, channel};
}
inline Sent off_channel(int channel, int note, int velocity, long long at_ms = 0) {
    return {Kind::off, note, velocity, at_ms, channel};
}
inline Sent closed(long long at_ms = 0) {
    return {Kind::close, 0, 0, at_ms};
}
inline Sent control(int controller, int value, long long at_ms = 0) {
    return {Kind::control, controller, value, at_ms};
}
inline Sent bend(int value, long long at_ms = 0) {
    return {Kind::bend, value, 0, at_ms};
}

inline std::ostream& operator<<(std::ostream& out, const Sent& s) {
    static constexpr const char* names[] = {"program", "on", "off", "close", "control", "bend"};
    out << names[static_cast<int>(s.kind)] << '(';
    if (s.channel != 0) {
        out << "channel " << s.channel << ", ";
    }
    return out << s.data1 << ", " << s.data2 << " @" << s.at_ms << "ms)";
}

// What reached an output, closing included, in order. Anything sent after the close is a fault:
// it would never reach the device. Checked when the recording goes, so every test that uses one
// proves it.
struct Recording {
    std::vector<Sent> sent;
    std::vector<std::string> faults;
    // Held while a message is recorded, which another thread (playback's, an input's) may do.
    std::mutex mutex;
    std::condition_variable recorded;

    ~Recording() { EXPECT_TRUE(faults.empty()) << faults.front(); }

    // Waits (ten seconds at most) until what was sent satisfies `done`.
    [[nodiscard]] bool wait_until(const std::function<bool(const std::vector<Sent>&)>& done) {
        std::unique_lock lock(mutex);
        if (recorded.wait_for(lock, std::chrono::seconds(10), [&] { return done(sent); })) {
            return true;
        }
        ADD_FAILURE() << "waited ten seconds for the output to be sent what the test expects; "
                      << sent.size() << " messages came, the last "
                      << (sent.empty() ? std::string("none") : testing::PrintToString(sent.back()));
        return false;
    }
};

// Records every message into a recording that outlives it, stamped with the given clock's time
// since `origin` when there is one. Doubles that also do something else derive from it.
class RecordingOutput : public midi::Output {
public:
    explicit RecordingOutput(Recording& into) : into_(into) {}
    RecordingOutput(Recording& into, midi::Clock& clock)
        : into_(into), clock_(&clock), origin_(clock.now()) {}

    void set_instrument(int p) override { record({Kind::program, p}); }
    void note_on(int note, int velocity) override { record({Kind::on, note, velocity}); }
    void note_off(int note, int velocity) override { record({Kind::off, note, velocity}); }
    void channel_note_on(int channel, int note, int velocity) override {
        record({Kind::on, note, velocity, 0, channel});
    }
    void channel_note_off(int channel, int note, int velocity) override {
        record({Kind::off, note, velocity, 0, channel});
    }
    void channel_set_instrument(int channel, int p) override {
        record({Kind::program, p, 0, 0, channel});
    }
    void control_change(int controller, int value) override {
        record({Kind::control, controller, value});
    }
    void pitch_bend(int value) override { record({Kind::bend, value}); }
    void close() override { record({Kind::close}); }

private:
    void record(Sent s) {
        const std::lock_guard lock(into_.mutex);
        into_.recorded.notify_all();
        if (clock_ != nullptr) {
            s.at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() - origin_)
                          .count();
        }
        if (closed_) {
            std::ostringstream fault;
            fault << s << " sent after the output was closed";
            into_.faults.push_back(fault.str());
            return;
        }
        closed_ = s.kind == Kind::close;
        into_.sent.push_back(s);
    }

    Recording& into_;
    bool closed_ = false;
    midi::Clock* clock_ = nullptr;
    midi::Clock::time_point origin_{};
};

}  // namespace doubles
