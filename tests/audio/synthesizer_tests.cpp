// The watch on rendering that tells when it stalls, and the built-in synthesizer rendered
// offline: a note dying away, each program's General MIDI sound, a SoundFont that will not load.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <complex>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "audio/fluidsynth_output.h"
#include "audio/render_watch.h"
#include "doubles/fake_clock.h"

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

// The metronome's click is General MIDI's percussion on channel 9, whatever instrument the first
// channel plays: a wood block, struck and gone, where the flute holds the same note.
TEST_F(BuiltInSynth, TheClickIsAPercussionSoundOnItsOwnChannel) {
    synth->set_instrument(73);
    synth->channel_note_on(9, 76, 100);
    const double struck = rms(render_seconds(0.05));
    synth->channel_note_off(9, 76, 100);
    render_seconds(0.5);
    const double after = rms(render_seconds(0.2));
    EXPECT_GT(struck, 0.005) << "the click is not heard";
    EXPECT_LT(after, struck / 20) << "the click sounds on";

    synth->note_on(76, 100);
    const double flute = rms(render_seconds(0.05));
    render_seconds(0.5);
    EXPECT_GT(rms(render_seconds(0.2)), flute / 4) << "the flute's note died like a click";
    synth->note_off(76, 100);
}

// Another channel plays the program set for it, whatever the first plays: a piano's note dies
// away where the flute's holds.
TEST_F(BuiltInSynth, AnotherChannelPlaysItsOwnProgram) {
    synth->set_instrument(73);
    const auto held = [&](int program) {
        synth->channel_set_instrument(1, program);
        synth->channel_note_on(1, 69, 100);
        render_seconds(0.1);
        const double early = rms(render_seconds(0.4));
        render_seconds(1.0);
        const double late = rms(render_seconds(0.4));
        synth->channel_note_off(1, 69, 100);
        render_seconds(3);
        return late / early;
    };
    EXPECT_LT(held(0), 0.35) << "the piano on channel 1 holds its note";
    EXPECT_GT(held(73), 0.6) << "the flute on channel 1 dies away";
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

}  // namespace
