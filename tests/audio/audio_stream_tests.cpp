// The built-in synthesizer's audio output into a PulseAudio server of the test's own: a stock null
// sink, a server that stops answering or goes away, and how much sound the server holds.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/fluidsynth_output.h"
#include "support/hang_guard.h"
#include "support/pulse_server.h"
#include "support/run_program.h"
#include "support/wakeup_watch.h"

namespace {

// What the synthesizer was told of its audio output stopping.
class Told {
public:
    midi::FailureHandler handler() {
        return [this](const std::string& reason) {
            const std::lock_guard lock(mutex_);
            reasons_.push_back(reason);
            changed_.notify_all();
        };
    }
    std::vector<std::string> reasons() {
        const std::lock_guard lock(mutex_);
        return reasons_;
    }
    // Waits, `seconds` at most, until something has been told.
    bool wait(std::chrono::seconds seconds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, seconds, [&] { return !reasons_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> reasons_;
};

// Waits, ten seconds at most, until the server has asked the program's stream for `frames` more
// than it had; false when it never did.
bool server_takes(const audio::FluidSynthOutput& synth, std::uint64_t frames) {
    const std::uint64_t from = synth.stream_stats()->frames_written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (synth.stream_stats()->frames_written >= from + frames) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Runs `close` on a thread of its own and says whether it returned within ten seconds (a hang
// fails the test instead of stalling it; the thread is left to finish).
bool returns(std::function<void()> close) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([close = std::move(close), done] {
        close();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(BuiltInSynthAudio, PlaysOnAStockNullSinkEveryTimeWithoutAFalseAlarm) {
    support::PulseServer server(support::PulseServer::Sink::stock);
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    for (int run = 0; run < 4; ++run) {
        std::unique_ptr<audio::FluidSynthOutput> synth =
            audio::FluidSynthOutput::with_audio_output();
        if (!synth->stream_stats()) {
            GTEST_SKIP() << "built without the program's own PulseAudio stream";
        }
        Told told;
        synth->watch(told.handler());
        synth->note_on(60, 100);
        // The stock null sink may pause for a second or two before it asks for sound: quiet,
        // not gone. Half a second of sound must follow.
        EXPECT_TRUE(server_takes(*synth, 22050)) << "run " << run << ": the sink never asked";
        synth->close();
        EXPECT_TRUE(told.reasons().empty()) << "run " << run << ": " << told.reasons().front();
    }
}

TEST(BuiltInSynthAudio, AServerThatStopsAnsweringIsQuietNotGoneAndNothingWaitsOnIt) {
    support::PulseServer server(support::PulseServer::Sink::steady);
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    std::unique_ptr<audio::FluidSynthOutput> synth = audio::FluidSynthOutput::with_audio_output();
    const bool own_stream = synth->stream_stats().has_value();
    Told told;
    synth->watch(told.handler());
    synth->note_on(60, 100);
    if (own_stream) {
        ASSERT_TRUE(server_takes(*synth, 4410));
    }

    server.stop();  // hung: its socket stays open and nothing answers
    if (own_stream) {
        // Longer than anything a watchdog of rendering would allow: still no alarm.
        EXPECT_FALSE(told.wait(std::chrono::seconds(2))) << told.reasons().front();
        server.resume();
        EXPECT_TRUE(server_takes(*synth, 22050)) << "the sound did not come back";
        EXPECT_TRUE(told.reasons().empty());
        server.stop();
    }
    // Closing does not wait on it, nor does opening another, which gives up on its own.
    EXPECT_TRUE(returns([&] { synth->close(); })) << "closing waits on the stopped server";
    if (own_stream) {
        try {
            auto other = audio::FluidSynthOutput::with_audio_output();
            ADD_FAILURE() << "opened on a server that does not answer";
        } catch (const audio::SynthError& error) {
            EXPECT_EQ(error.kind(), audio::SynthError::Kind::audio_output);
            EXPECT_EQ(error.reason(), "the audio server does not answer");
        }
    }
    server.resume();
}

// What the server says of the program's stream: its buffer and its sink's latency, in ms.
struct ServerLatency {
    double buffer_ms = -1;
    double sink_ms = -1;
};

ServerLatency latency_of_the_stream() {
    const support::ProgramResult listed = support::run_program(
        QStandardPaths::findExecutable(QStringLiteral("pactl")), {"list", "sink-inputs"});
    ServerLatency latency;
    for (const QByteArray& raw : listed.output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const auto usec = [&] { return line.section(' ', 2, 2).toDouble() / 1000; };
        if (line.startsWith(QStringLiteral("Buffer Latency:"))) {
            latency.buffer_ms = usec();
        } else if (line.startsWith(QStringLiteral("Sink Latency:"))) {
            latency.sink_ms = usec();
        }
    }
    return latency;
}

TEST(BuiltInSynthAudio, TheServerHoldsAboutFifteenMillisecondsAndAHeldNoteNeverRunsDry) {
    support::PulseServer server(support::PulseServer::Sink::steady);
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    std::unique_ptr<audio::FluidSynthOutput> synth = audio::FluidSynthOutput::with_audio_output();
    if (!synth->stream_stats()) {
        GTEST_SKIP() << "built without the program's own PulseAudio stream";
    }
    synth->set_instrument(16);  // an organ: it sounds for as long as it is held
    synth->note_on(60, 100);
    ASSERT_TRUE(server_takes(*synth, 44100)) << "the server took less than a second of sound";
    const std::uint64_t underruns = synth->stream_stats()->underruns;
    // Enough queued that a render thread woken late still finds sound there, little enough
    // that a key sounds at once.
    const ServerLatency latency = latency_of_the_stream();
    ASSERT_GE(latency.buffer_ms, 0) << "the server did not list the program's stream";
    const double total = latency.buffer_ms + latency.sink_ms;
    EXPECT_LE(total, 16.0) << latency.buffer_ms << " + " << latency.sink_ms;
    EXPECT_GE(synth->stream_stats()->held_frames, 256);
    // Three seconds more, held, while the computer's own lateness is watched.
    support::WakeupWatch watch;
    ASSERT_TRUE(server_takes(*synth, 3 * 44100));
    watch.stop();
    const std::chrono::microseconds machine_late = watch.latest();
    const bool machine_realtime = watch.realtime();
    const std::uint64_t ran_dry = synth->stream_stats()->underruns - underruns;
    // What keeps real time is measured where the render runs at full speed (in the sanitizer
    // builds every lock and callback the render takes is several times slower), and judged
    // where the computer itself kept it: every real-time thread woken within 4 ms, a quarter of
    // what the server holds. Where a host took the CPUs away for longer, or granted no real-time
    // scheduling under load, no buffer this small would hold, and the test says so.
    if (support::time_scale() == 1) {
        EXPECT_GE(total, 9.0) << latency.buffer_ms << " + " << latency.sink_ms;
        if (machine_realtime && machine_late < std::chrono::milliseconds(4)) {
            EXPECT_EQ(ran_dry, 0U) << "the server ran out of sound " << ran_dry
                                   << " times; the computer woke a real-time thread at most "
                                   << machine_late.count() << " us late";
        } else {
            std::printf("Underruns not judged (%llu): the computer woke a thread %lld us late%s\n",
                        static_cast<unsigned long long>(ran_dry),
                        static_cast<long long>(machine_late.count()),
                        machine_realtime ? "" : ", without real-time scheduling");
        }
    }
    synth->note_off(60, 100);
    synth->close();
}

TEST(BuiltInSynthAudio, AnAudioServerThatGoesAwayIsToldOnceAndNothingHangs) {
    support::PulseServer server(support::PulseServer::Sink::steady);
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    std::unique_ptr<audio::FluidSynthOutput> synth = audio::FluidSynthOutput::with_audio_output();
    // The program's own stream, or in a build without it FluidSynth's PulseAudio driver.
    const QString output = QString::fromStdString(synth->describe_output());
    ASSERT_TRUE(output.contains("pulseaudio", Qt::CaseInsensitive)) << output.toStdString();

    std::mutex mutex;
    std::vector<std::string> told;
    std::promise<void> first;
    synth->watch([&](const std::string& reason) {
        const std::lock_guard lock(mutex);
        told.push_back(reason);
        if (told.size() == 1) {
            first.set_value();
        }
    });
    std::future<void> failed = first.get_future();
    synth->note_on(60, 100);
    // While the server plays, nothing is reported: it renders on, period after period.
    EXPECT_EQ(failed.wait_for(std::chrono::seconds(2)), std::future_status::timeout);

    server.kill();
    ASSERT_EQ(failed.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the stopped output was never reported";
    synth->note_off(60, 100);  // still takes messages, and sends them nowhere

    // Asked again, it says so at once; closing it ends without waiting on the dead server.
    std::vector<std::string> asked_late;
    synth->watch([&](const std::string& reason) { asked_late.push_back(reason); });
    EXPECT_EQ(asked_late.size(), 1u);
    auto closing = std::async(std::launch::async, [&] { synth->close(); });
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "closing hangs";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a watchdog would fire again
    const std::lock_guard lock(mutex);
    EXPECT_EQ(told.size(), 1u);
}

}  // namespace
