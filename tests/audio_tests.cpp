#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <complex>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/fluidsynth_output.h"
#include "audio/render_watch.h"
#include "doubles/fake_clock.h"
#include "support/hang_guard.h"
#include "support/pulse_server.h"
#include "support/run_program.h"
#include "support/wakeup_watch.h"

namespace {

TEST(RenderWatch, SaysOnceWhenTheCountStandsStillForASecondAndNotBefore) {
    doubles::FakeClock clock(doubles::FakeClock::Mode::gated);
    std::atomic<std::uint64_t> rendered{0};
    std::atomic<int> stalled{0};
    std::promise<void> said;
    std::optional<audio::RenderWatch> watch;
    watch.emplace(
        rendered,
        [&] {
            if (++stalled == 1) {
                said.set_value();
            }
        },
        clock);
    std::size_t waits = 1;
    ASSERT_TRUE(clock.wait_for_sleepers(waits));
    // An interval passes, the watch looks, and (unless it has spoken) waits again.
    const auto look = [&](bool waits_again = true) {
        clock.advance(audio::RenderWatch::INTERVAL);
        if (waits_again) {
            ASSERT_TRUE(clock.wait_for_sleepers(++waits));
        }
    };
    // Rendering goes on, with pauses of up to 750 ms: nothing to say. The count last moves
    // before the tenth look (2.5 s).
    for (int i = 0; i < 12; ++i) {
        if (i % 3 == 0) {
            ++rendered;
        }
        look();
    }
    look();  // 3.25 s: three quarters of a second still
    EXPECT_EQ(stalled, 0);
    look(false);  // 3.5 s: a second still: it says so, and watches no more
    ASSERT_EQ(said.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(clock.deadlines().size(), waits);
    watch.reset();
    EXPECT_EQ(stalled, 1);

    // Gone while it waits, it stops at once and says nothing.
    watch.emplace(
        rendered, [&] { ++stalled; }, clock);
    ASSERT_TRUE(clock.wait_for_sleepers(++waits));
    watch.reset();
    EXPECT_EQ(stalled, 1);
}

// ---- the built-in synthesizer, rendered offline -----------------------------------------------

class BuiltInSynth : public testing::Test {
protected:
    // Loading the SoundFont takes a while: one synthesizer serves every test.
    static void SetUpTestSuite() {
        synth = audio::FluidSynthOutput::offline().release();
        synth->load_soundfont(soundfont());
    }
    static void TearDownTestSuite() { delete synth; }
    void SetUp() override {
        for (int note = 0; note < 128; ++note) {
            synth->note_off(note, 0);
        }
        render_seconds(3);  // let any earlier sound die away
    }

    static std::vector<float> render_seconds(double seconds) {
        const auto frames = static_cast<std::size_t>(seconds * synth->sample_rate());
        std::vector<float> left(frames), right(frames);
        synth->render(left, right);
        return left;
    }
    static double rms(const std::vector<float>& samples) {
        double sum = 0;
        for (float s : samples) {
            sum += double(s) * s;
        }
        return std::sqrt(sum / static_cast<double>(samples.size()));
    }
    // Share of the sound's energy at each of the first eight harmonics of the frequency.
    static std::vector<double> harmonics(const std::vector<float>& samples, double frequency) {
        std::vector<double> energy;
        double total = 0;
        for (int h = 1; h <= 8; ++h) {
            std::complex<double> sum;
            const double step = 2 * M_PI * h * frequency / synth->sample_rate();
            for (std::size_t i = 0; i < samples.size(); ++i) {
                sum += double(samples[i]) * std::polar(1.0, -step * static_cast<double>(i));
            }
            energy.push_back(std::norm(sum));
            total += energy.back();
        }
        for (double& e : energy) {
            e /= total;
        }
        return energy;
    }

    // Any General MIDI SoundFont: Debian's default, or the file CTest names for each of the
    // SoundFonts the program may meet.
    static std::string soundfont() {
        const QByteArray path = qgetenv("ONGAKU_TEST_SOUNDFONT");
        return path.isEmpty() ? audio::DEFAULT_SOUNDFONT : path.toStdString();
    }

    static inline audio::FluidSynthOutput* synth = nullptr;
};

TEST_F(BuiltInSynth, SoundsANoteAndLetsItDieAwayAfterTheNoteOff) {
    synth->set_instrument(0);
    EXPECT_LT(rms(render_seconds(0.2)), 1e-4);
    synth->note_on(60, 127);
    const double held = rms(render_seconds(0.5));
    EXPECT_GT(held, 0.01);
    synth->note_off(60, 127);
    render_seconds(2.5);
    EXPECT_LT(rms(render_seconds(0.5)), held / 100);
}

// What every General MIDI SoundFont gives its instruments, whichever samples it holds: a piano's
// struck string dies away while a flute holds its note, and a trumpet's tone is rich in upper
// harmonics where a flute's is nearly a pure fundamental.
TEST_F(BuiltInSynth, EachProgramSoundsLikeItsGeneralMidiInstrument) {
    struct Sound {
        std::vector<double> harmonics;  // shares of the first eight, early in the note
        double held;                    // loudness after a second and a half, against early on
    };
    const auto play = [](int program) {
        synth->set_instrument(program);
        synth->note_on(69, 100);  // A 440
        render_seconds(0.1);      // past the attack
        const std::vector<float> early = render_seconds(0.4);
        render_seconds(1.0);
        const std::vector<float> late = render_seconds(0.4);
        synth->note_off(69, 100);
        render_seconds(3);
        return Sound{harmonics(early, 440), rms(late) / rms(early)};
    };
    const auto distance = [](const Sound& a, const Sound& b) {
        double sum = 0;
        for (std::size_t h = 0; h < a.harmonics.size(); ++h) {
            sum += std::abs(a.harmonics[h] - b.harmonics[h]);
        }
        return sum;
    };
    const Sound piano = play(0);
    const Sound flute = play(73);
    const Sound trumpet = play(56);
    const Sound flute_again = play(73);
    EXPECT_LT(piano.held, 0.35) << "the piano holds its note";
    EXPECT_GT(flute.held, 0.6) << "the flute dies away";
    EXPECT_GT(distance(flute, trumpet), 0.8);
    EXPECT_LT(distance(flute, flute_again), distance(flute, trumpet) / 10);
}

TEST_F(BuiltInSynth, RefusesAMissingOrBrokenSoundFont) {
    auto other = audio::FluidSynthOutput::offline();
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.sf2");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF not really");
    }
    for (const std::string& path : {std::string("/no/such.sf2"), broken.toStdString()}) {
        try {
            other->load_soundfont(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const audio::SynthError& error) {
            EXPECT_EQ(error.kind(), audio::SynthError::Kind::soundfont);
        }
    }
    other->close();
    other->note_on(60, 100);  // nothing is played after closing, and nothing breaks
}

// ---- the built-in synthesizer's audio output, into a PulseAudio server of the test's ----------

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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
