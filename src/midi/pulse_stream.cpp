#include "midi/pulse_stream.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLibrary>
#include <algorithm>
#include <thread>
#include <vector>

namespace midi {
namespace {

constexpr int CHUNK_FRAMES = 128;   // 2.9 ms at 44.1 kHz, two of FluidSynth's blocks
constexpr int HELD_FRAMES = 640;    // 14.5 ms: what the server holds, sink included
constexpr int CHANNELS = 2;
constexpr int REALTIME_PRIORITY = 60;  // as FluidSynth asks for its own render threads

// libpulse-simple and libpulse, which FluidSynth itself links against, loaded the same way and
// kept for the rest of the run.
struct PulseApi {
    decltype(&::pa_simple_new) simple_new;
    decltype(&::pa_simple_write) simple_write;
    decltype(&::pa_simple_free) simple_free;
    decltype(&::pa_strerror) strerror;
};

template <typename Function>
void bind(QLibrary& library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(library.resolve(name));
    if (function == nullptr) {
        throw std::runtime_error(library.fileName().toStdString() + " lacks " + name);
    }
}

PulseApi load_api() {
    static QLibrary simple(QStringLiteral("pulse-simple"), 0);
    static QLibrary pulse(QStringLiteral("pulse"), 0);
    for (QLibrary* library : {&simple, &pulse}) {
        if (!library->load()) {
            throw std::runtime_error(library->errorString().toStdString());
        }
    }
    PulseApi api{};
    bind(simple, api.simple_new, "pa_simple_new");
    bind(simple, api.simple_write, "pa_simple_write");
    bind(simple, api.simple_free, "pa_simple_free");
    bind(pulse, api.strerror, "pa_strerror");
    return api;
}

const PulseApi& pulse_api() {
    static const PulseApi api = load_api();
    return api;
}

// Real-time scheduling for the calling thread through the desktop's RealtimeKit, which grants it
// to ordinary users (as FluidSynth and PulseAudio ask for theirs). It wants a limit on the CPU
// time a real-time thread may take without sleeping, so that a runaway thread cannot hang the
// computer.
bool ask_realtime_kit(int priority) {
    QDBusInterface properties(QStringLiteral("org.freedesktop.RealtimeKit1"),
                              QStringLiteral("/org/freedesktop/RealtimeKit1"),
                              QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection::systemBus());
    const auto property = [&](const char* name) {
        const QDBusReply<QDBusVariant> reply =
            properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.RealtimeKit1"),
                            QString::fromLatin1(name));
        return reply.isValid() ? reply.value().variant().toLongLong() : -1;
    };
    const long long max_priority = property("MaxRealtimePriority");
    const long long max_rttime = property("RTTimeUSecMax");
    if (max_priority <= 0 || max_rttime <= 0) {
        return false;
    }
    const rlimit limit{static_cast<rlim_t>(max_rttime), static_cast<rlim_t>(max_rttime)};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    QDBusInterface kit(QStringLiteral("org.freedesktop.RealtimeKit1"),
                       QStringLiteral("/org/freedesktop/RealtimeKit1"),
                       QStringLiteral("org.freedesktop.RealtimeKit1"),
                       QDBusConnection::systemBus());
    const QDBusReply<void> reply =
        kit.call(QStringLiteral("MakeThreadRealtime"), static_cast<qulonglong>(gettid()),
                 static_cast<uint>(std::min<long long>(priority, max_priority)));
    return reply.isValid();
}

// Real-time scheduling: directly where the user may have it (root, an rtprio limit), else
// through RealtimeKit. At normal priority the buffering still holds on an ordinary load.
void ask_for_realtime() {
    sched_param param{};
    param.sched_priority = REALTIME_PRIORITY;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        ask_realtime_kit(REALTIME_PRIORITY);
    }
}

}  // namespace

struct PulseStream::Impl {
    const PulseApi& pa;
    pa_simple* stream = nullptr;
    Render render;
    Ended on_ended;
    int sample_rate;
    std::jthread thread;

    Impl(int rate, Render render_chunk, Ended ended)
        : pa(pulse_api()), render(std::move(render_chunk)), on_ended(std::move(ended)),
          sample_rate(rate) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sample_rate),
                                  CHANNELS};
        constexpr std::uint32_t frame_bytes = CHANNELS * sizeof(float);
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<std::uint32_t>(-1);
        buffer.tlength = HELD_FRAMES * frame_bytes;
        buffer.prebuf = static_cast<std::uint32_t>(-1);  // start once full
        buffer.minreq = CHUNK_FRAMES * frame_bytes;
        buffer.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        stream = pa.simple_new(nullptr, "ongaku", PA_STREAM_PLAYBACK, nullptr,
                               "built-in synthesizer", &spec, nullptr, &buffer, &error);
        if (stream == nullptr) {
            throw std::runtime_error(pa.strerror(error));
        }
        thread = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    ~Impl() {
        thread = {};  // stops it within one chunk's wait
        pa.simple_free(stream);
    }

    void run(const std::stop_token& stop) {
        ask_for_realtime();
        std::vector<float> chunk(CHUNK_FRAMES * CHANNELS);
        while (!stop.stop_requested()) {
            render(chunk);
            int error = 0;
            if (pa.simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
                on_ended(pa.strerror(error));
                return;
            }
        }
    }
};

PulseStream::PulseStream(int sample_rate, Render render, Ended on_ended)
    : impl_(std::make_unique<Impl>(sample_rate, std::move(render), std::move(on_ended))) {}

PulseStream::~PulseStream() = default;

std::string PulseStream::describe() const {
    return "PulseAudio, chunks of " + std::to_string(CHUNK_FRAMES) + " frames into " +
           std::to_string(HELD_FRAMES) + " held at " + std::to_string(impl_->sample_rate) + " Hz";
}

}  // namespace midi
