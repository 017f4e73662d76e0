#pragma once

#include <ostream>
#include <vector>

#include "midi/clock.h"
#include "midi/output.h"

namespace doubles {

enum class Kind { program, on, off };

struct Sent {
    Kind kind;
    int data1;
    int data2 = 0;
    long long at_ms = 0;  // milliseconds on the recorder's clock, 0 without one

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

inline std::ostream& operator<<(std::ostream& out, const Sent& s) {
    static constexpr const char* names[] = {"program", "on", "off"};
    return out << names[static_cast<int>(s.kind)] << '(' << s.data1 << ", " << s.data2 << " @"
               << s.at_ms << "ms)";
}

// Records every message, stamped with the given clock's time since `origin` when there is one.
class RecordingOutput final : public midi::Output {
public:
    RecordingOutput() = default;
    explicit RecordingOutput(midi::Clock& clock) : clock_(&clock), origin_(clock.now()) {}

    void set_instrument(int p) override { record({Kind::program, p}); }
    void note_on(int note, int velocity) override { record({Kind::on, note, velocity}); }
    void note_off(int note, int velocity) override { record({Kind::off, note, velocity}); }
    void close() override { ++closed; }

    std::vector<Sent> sent;
    int closed = 0;

private:
    void record(Sent s) {
        if (clock_ != nullptr) {
            s.at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() - origin_)
                          .count();
        }
        sent.push_back(s);
    }

    midi::Clock* clock_ = nullptr;
    midi::Clock::time_point origin_{};
};

}  // namespace doubles
