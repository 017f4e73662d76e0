// Progressions rendered offline into audio files with a real SoundFont, read back with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <complex>
#include <cstring>
#include <stop_token>
#include <thread>

#include "audio/render.h"
#include "support/run_program.h"
#include "support/sound_file.h"
#include "theory/voicing.h"

namespace {

constexpr int RATE = audio::AUDIO_FILE_RATE;

std::string soundfont() {
    const QByteArray path = qgetenv("ONGAKU_TEST_SOUNDFONT");
    return path.isEmpty() ? audio::DEFAULT_SOUNDFONT : path.toStdString();
}

TEST(BeatFrame, IsTheNearestFrameToTheBeatsTimeWithoutDrift) {
    struct Case {
        std::size_t k;
        int bpm;
        std::int64_t frame;
    };
    const std::vector<Case> cases{
        {0, 90, 0},
        {1, 90, 29400},
        {12, 90, 352800},            // a twelve-bar blues lasts 8 s
        {1, 7, 378000},              // 60 × 44100 / 7 is whole
        {1, 11, 240545},             // .45 down
        {1, 13, 203538},             // .46 down
        {1, 4000, 662},              // 661.5: halves up
        {3, 4000, 1985},             // 1984.5
        {32, 4, 21168000},           // the longest progression at the slowest tempo: 8 minutes
        {31, 60000, 1367},           // 1367.1: a beat is 44.1 frames, kept exact over the line
        {1000003, 60000, 44100132},  // 44100132.3, no float rounding
        {5, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio::beat_frame(c.k, c.bpm, RATE), c.frame) << c.k << " at " << c.bpm;
        // A timeline's whole beat falls on the same frame; its half beat halfway, rounded alike.
        const auto beat_tick = static_cast<std::int64_t>(c.k) * audio::RENDER_TICKS_PER_BEAT;
        EXPECT_EQ(audio::tick_frame(beat_tick, c.bpm, RATE), c.frame) << c.k << " at " << c.bpm;
    }
    EXPECT_EQ(audio::tick_frame(240, 90, RATE), 14700);  // half a beat of 29400
    EXPECT_EQ(audio::tick_frame(240, 4000, RATE), 331);  // 330.75
}

using support::Sound;

// The file as libsndfile reads it back, which it must.
Sound read_back(const QString& path) {
    Sound sound = support::read_sound(path);
    EXPECT_NE(sound.info.format, 0) << path.toStdString() << ": " << sf_strerror(nullptr);
    return sound;
}

double rms(std::span<const float> samples) {
    double sum = 0;
    for (float s : samples) {
        sum += double(s) * s;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double frequency(double note) {
    return 440 * std::pow(2.0, (note - 69) / 12);
}

// The strength of one frequency in the samples (a DFT bin, Hann windowed so that the notes
// nearby do not leak into it).
double strength(std::span<const float> samples, double hz) {
    std::complex<double> sum;
    const double n = static_cast<double>(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i);
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * t / (n - 1));
        sum += double(samples[i]) * window * std::polar(1.0, -2 * M_PI * hz * t / RATE);
    }
    return std::abs(sum);
}

// Whether `note` lies within a quarter tone of a chord note or of one of its first harmonics,
// where a semitone neighbour of another note would be no quieter than that note.
bool sounds_in_chord(int note, std::span<const int> chord) {
    for (int root : chord) {
        for (int harmonic = 1; harmonic <= 8; ++harmonic) {
            if (std::abs(root + 12 * std::log2(harmonic) - note) < 0.5) {
                return true;
            }
        }
    }
    return false;
}

class RenderedProgression : public testing::Test {
protected:
    // Loading a SoundFont takes a while: one synthesizer serves the tests that need no fresh one.
    static void SetUpTestSuite() {
        synth = audio::FluidSynthOutput::offline(RATE).release();
        synth->load_soundfont(soundfont());
    }
    static void TearDownTestSuite() {
        delete synth;
        synth = nullptr;
    }
    void SetUp() override {
        // Whatever an earlier test left sounding dies away.
        synth->control_change(64, 0);
        for (int note = 0; note < 128; ++note) {
            synth->note_off(note, 0);
        }
        std::vector<float> left(3 * RATE), right(3 * RATE);
        synth->render(left, right);
    }

    // Renders into a file of the folder, which it must complete; its path.
    QString render(const std::vector<std::vector<int>>& voiced, int program, int bpm,
                   audio::AudioFormat format = audio::AudioFormat::wav) {
        const QString path =
            dir.filePath(format == audio::AudioFormat::wav ? "out.wav" : "out.flac");
        audio::AudioFile file;
        EXPECT_EQ(file.open(path, format, RATE), std::nullopt);
        std::atomic<double> share{0};
        const audio::RenderResult result =
            audio::render_to_file(*synth, voiced, program, bpm, file, {}, share);
        EXPECT_EQ(result.kind, audio::RenderResult::Kind::complete) << result.reason.toStdString();
        EXPECT_EQ(share.load(), 1.0);
        EXPECT_EQ(file.commit(), std::nullopt);
        return path;
    }

    QTemporaryDir dir;
    static inline audio::FluidSynthOutput* synth = nullptr;
};

// A number of the file's header, which (like x86-64) is little-endian.
template <typename Number>
Number number_at(const QByteArray& bytes, qsizetype at) {
    Number value{};
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}
const auto le16 = number_at<std::uint16_t>;
const auto le32 = number_at<std::uint32_t>;

TEST_F(RenderedProgression, AWavFileIsPlain16BitStereoPcmThatEveryReaderOpens) {
    const QString path = render({{60, 64, 67}}, 0, 120);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 44);
    const auto data_size = static_cast<std::uint32_t>(bytes.size() - 44);
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 16), 16u);     // the plain fmt chunk,
    EXPECT_EQ(le16(bytes, 20), 1);       // of integer PCM (no extensible format)
    EXPECT_EQ(le16(bytes, 22), 2);       // stereo
    EXPECT_EQ(le32(bytes, 24), 44100u);  // frames a second
    EXPECT_EQ(le32(bytes, 28), 44100u * 4);
    EXPECT_EQ(le16(bytes, 32), 4);  // bytes a frame
    EXPECT_EQ(le16(bytes, 34), 16);
    EXPECT_EQ(bytes.mid(36, 4), "data");
    EXPECT_EQ(le32(bytes, 40), data_size);
    EXPECT_EQ(data_size % 4, 0u);

    const Sound sound = read_back(path);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(sound.info.frames, data_size / 4);
}

// What a progression sounds like, as heard back from its file.
struct Heard {
    std::vector<std::string> chords;
    theory::Voicing voicing;
    int bpm;
    int program;
};

TEST_F(RenderedProgression, EachChordSoundsInItsBeatThenTheSoundDiesAwayWithinTwoSeconds) {
    const std::vector<Heard> cases{
        {{"C", "F", "G", "C"}, theory::Voicing::as_spelled, 60, 0},
        {{"Am", "Dm7", "G7", "Cmaj7"}, theory::Voicing::smooth, 90, 0},
        // A flute, whose tone is nearly its fundamental alone (an organ's stops sound fifths).
        {{"F", "Bb", "C7", "F"}, theory::Voicing::as_spelled, 75, 73},
    };
    for (const Heard& c : cases) {
        const std::vector<std::vector<int>> voiced =
            theory::voice(theory::generated_chords(c.chords), c.voicing);
        const Sound sound = read_back(render(voiced, c.program, c.bpm));
        EXPECT_EQ(sound.info.channels, 2);
        EXPECT_EQ(sound.info.samplerate, RATE);
        const std::int64_t chords_end = audio::beat_frame(voiced.size(), c.bpm, RATE);
        EXPECT_GT(sound.info.frames, chords_end) << c.bpm << ": no release";
        EXPECT_LE(sound.info.frames, chords_end + 2 * RATE) << c.bpm;
        EXPECT_GT(rms(sound.left), 0.01) << c.bpm;
        EXPECT_GT(rms(sound.right), 0.01) << c.bpm;

        std::vector<float> mono(sound.left.size());
        for (std::size_t i = 0; i < mono.size(); ++i) {
            mono[i] = sound.left[i] + sound.right[i];
        }
        for (std::size_t k = 0; k < voiced.size(); ++k) {
            // The beat after its attack, when the chord before has died down.
            const auto from = audio::beat_frame(k, c.bpm, RATE) + RATE / 6;
            const auto to = audio::beat_frame(k + 1, c.bpm, RATE);
            const auto span = std::span(mono).subspan(static_cast<std::size_t>(from),
                                                      static_cast<std::size_t>(to - from));
            for (int note : voiced[k]) {
                const double heard = strength(span, frequency(note));
                for (int neighbour : {note - 1, note + 1}) {
                    if (!sounds_in_chord(neighbour, voiced[k])) {
                        EXPECT_GT(heard, 4 * strength(span, frequency(neighbour)))
                            << c.chords[k] << " (chord " << k << " at " << c.bpm << " BPM): note "
                            << note << " against " << neighbour;
                    }
                }
            }
        }
    }
}

TEST_F(RenderedProgression, TheTailEndsWithItsLastSoundOrAfterTwoSeconds) {
    // A piano chord dies away within two seconds: the file ends where a block would be silent.
    Sound sound = read_back(render({{60, 64, 67}}, 0, 60));
    const std::int64_t tail = sound.info.frames - RATE;
    EXPECT_GT(tail, 0);
    EXPECT_LT(tail, 2 * RATE);
    const auto last = std::span(sound.left).last(audio::TAIL_BLOCK);
    const auto loudest = *std::max_element(
        last.begin(), last.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_GE(std::abs(loudest), audio::SILENCE) << "a silent block was written";

    // Held by the sustain pedal, it would sound on: two seconds, and no more. (Taken for ten
    // seconds at most, so that a tail without end fails rather than runs on.)
    synth->control_change(64, 127);
    audio::ProgressionRender held(*synth, {{60, 64, 67}}, 0, 60);
    std::vector<float> left(RATE), right(RATE);
    std::int64_t frames = 0;
    for (int second = 0; second < 10; ++second) {
        frames += static_cast<std::int64_t>(held.render(left, right));
    }
    synth->control_change(64, 0);
    EXPECT_EQ(frames, 3 * RATE);
    EXPECT_EQ(held.most_frames(), 3 * RATE);
}

TEST_F(RenderedProgression, WavAndFlacHoldTheSamplesWrittenTo16BitsFullScaleHeld) {
    // A sweep through the whole range and beyond, which is held at full scale.
    std::vector<float> left(RATE / 2), right(RATE / 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        left[i] = static_cast<float>(1.2 * std::sin(2 * M_PI * (100 + 2000 * t) * t));
        right[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t));
    }
    for (const char* name : {"a.wav", "a.flac"}) {
        audio::AudioFile file;
        const auto format =
            QString(name).endsWith("wav") ? audio::AudioFormat::wav : audio::AudioFormat::flac;
        ASSERT_EQ(file.open(dir.filePath(name), format, RATE), std::nullopt);
        // In pieces, as a render hands them over.
        for (std::size_t at = 0; at < left.size(); at += 1000) {
            const std::size_t n = std::min<std::size_t>(1000, left.size() - at);
            ASSERT_EQ(file.write(std::span(left).subspan(at, n), std::span(right).subspan(at, n)),
                      std::nullopt);
        }
        ASSERT_EQ(file.commit(), std::nullopt);

        const Sound sound = read_back(dir.filePath(name));
        EXPECT_EQ(sound.info.format, format == audio::AudioFormat::wav
                                         ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                                         : SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        EXPECT_EQ(sound.info.channels, 2);
        EXPECT_EQ(sound.info.samplerate, RATE);
        ASSERT_EQ(sound.info.frames, static_cast<sf_count_t>(left.size())) << name;
        // Within a 16-bit step (libsndfile scales by 32767 for one and 32768 for the other).
        constexpr double STEP = 1.0 / 32768 + 1e-7;
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_NEAR(sound.left[i], std::clamp(left[i], -1.0f, 32767.0f / 32768), STEP)
                << name << " frame " << i;
            ASSERT_NEAR(sound.right[i], right[i], STEP) << name << " frame " << i;
        }
    }
}

TEST_F(RenderedProgression, AStopEndsTheRenderWithinASliceAndLeavesNoFile) {
    std::stop_source stop;
    std::atomic<double> share{0};
    {
        audio::AudioFile file;
        ASSERT_EQ(file.open(dir.filePath("stopped.wav"), audio::AudioFormat::wav, RATE),
                  std::nullopt);
        // Eight minutes of sound, stopped once it has begun.
        std::jthread stopper([&] {
            for (int i = 0; i < 1000 && share.load() == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            stop.request_stop();
        });
        const audio::RenderResult result =
            audio::render_to_file(*synth, std::vector<std::vector<int>>(32, {60, 64, 67}), 0, 4,
                                  file, stop.get_token(), share);
        EXPECT_EQ(result.kind, audio::RenderResult::Kind::stopped);
        EXPECT_GT(share.load(), 0) << "it never began";
        EXPECT_LT(share.load(), 0.5);
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << QDir(dir.path()).entryList().join(' ').toStdString();
}

// Each render from a synthesizer of its own, fresh.
std::vector<float> render_fresh(const std::vector<std::vector<int>>& voiced, int bpm,
                                std::size_t frames, std::size_t slice) {
    auto synth = audio::FluidSynthOutput::offline(RATE);
    synth->load_soundfont(soundfont());
    audio::ProgressionRender render(*synth, voiced, 0, bpm);
    std::vector<float> left(frames), right(frames);
    for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min(slice, frames - at);
        const std::size_t given =
            render.render(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
        EXPECT_EQ(given, n);
        if (given == 0) {
            break;
        }
        at += given;
    }
    return left;
}

TEST(ProgressionRender, EachChordStartsAtItsFrameHoweverTheFramesAreTaken) {
    // Nothing on the first beat, a chord on the second.
    const std::vector<std::vector<int>> voiced{{}, {60, 64, 67}};
    for (int bpm : {90, 4000}) {
        const std::int64_t at = audio::beat_frame(1, bpm, RATE);
        const auto frames = static_cast<std::size_t>(at + RATE / 4);
        const std::vector<float> sound = render_fresh(voiced, bpm, frames, 4096);
        const auto first =
            std::find_if(sound.begin(), sound.end(), [](float s) { return std::abs(s) >= 1e-4f; });
        ASSERT_NE(first, sound.end()) << bpm << ": the chord never sounded";
        // FluidSynth starts a note at the next of its 64-frame blocks; a piano's attack follows.
        EXPECT_GE(first - sound.begin(), at) << bpm;
        EXPECT_LT(first - sound.begin(), at + 64 + 128) << bpm;
        for (std::size_t slice : {std::size_t{1}, std::size_t{999}, frames}) {
            EXPECT_EQ(render_fresh(voiced, bpm, frames, slice), sound)
                << bpm << " BPM in slices of " << slice;
        }
    }
}

TEST(OfflineSynth, SaysWhatIsMissingBeforeAnythingIsRendered) {
    EXPECT_TRUE(audio::offline_synth_problems(soundfont()).empty());
    const std::vector<audio::SynthError> problems =
        audio::offline_synth_problems("/no/such/GM.sf2");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind(), audio::SynthError::Kind::soundfont);
    EXPECT_NE(problems[0].reason().find("/no/such/GM.sf2"), std::string::npos);
}

TEST(OfflineSynth, AFluidSynthThatDoesNotWorkIsASynthesizerProblem) {
    if (qEnvironmentVariableIsSet("ONGAKU_BROKEN_FLUIDSYNTH")) {
        // Here FluidSynth's library is one of its name without its functions.
        const std::vector<audio::SynthError> problems = audio::offline_synth_problems(soundfont());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].kind(), audio::SynthError::Kind::synthesizer);
        try {
            static_cast<void>(audio::FluidSynthOutput::offline(RATE));
            ADD_FAILURE() << "a synthesizer without FluidSynth";
        } catch (const audio::SynthError& error) {
            EXPECT_EQ(error.kind(), audio::SynthError::Kind::synthesizer);
        }
        return;
    }
    // FluidSynth is loaded once a run: the test runs again in a program of its own.
    const QByteArray library_path = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", BROKEN_FLUIDSYNTH_DIR);
    qputenv("ONGAKU_BROKEN_FLUIDSYNTH", "1");
    const support::ProgramResult run = support::run_program(
        "/proc/self/exe",
        {"--gtest_filter=OfflineSynth.AFluidSynthThatDoesNotWorkIsASynthesizerProblem"});
    qunsetenv("ONGAKU_BROKEN_FLUIDSYNTH");
    if (library_path.isNull()) {
        qunsetenv("LD_LIBRARY_PATH");
    } else {
        qputenv("LD_LIBRARY_PATH", library_path);
    }
    EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

}  // namespace
