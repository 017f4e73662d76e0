#include "audio/pulse_stream.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "audio/library.h"
#include "audio/realtime.h"

namespace audio {
namespace {

constexpr int CHUNK_FRAMES = 128;  // 2.9 ms at 44.1 kHz: how much the server asks for at a time
constexpr int HELD_FRAMES = 640;   // 14.5 ms: what the server holds, sink included
constexpr int CHANNELS = 2;
constexpr std::uint32_t FRAME_BYTES = CHANNELS * sizeof(float);

// libpulse, which FluidSynth itself links against, loaded when the synthesizer plays and kept for
// the rest of the run.
struct PulseApi {
    decltype(&::pa_threaded_mainloop_new) loop_new;
    decltype(&::pa_threaded_mainloop_free) loop_free;
    decltype(&::pa_threaded_mainloop_start) loop_start;
    decltype(&::pa_threaded_mainloop_stop) loop_stop;
    decltype(&::pa_threaded_mainloop_lock) loop_lock;
    decltype(&::pa_threaded_mainloop_unlock) loop_unlock;
    decltype(&::pa_threaded_mainloop_wait) loop_wait;
    decltype(&::pa_threaded_mainloop_signal) loop_signal;
    decltype(&::pa_threaded_mainloop_get_api) loop_api;
    decltype(&::pa_threaded_mainloop_once_unlocked) loop_once_unlocked;
    decltype(&::pa_context_new) context_new;
    decltype(&::pa_context_unref) context_unref;
    decltype(&::pa_context_connect) context_connect;
    decltype(&::pa_context_disconnect) context_disconnect;
    decltype(&::pa_context_get_state) context_state;
    decltype(&::pa_context_errno) context_errno;
    decltype(&::pa_context_set_state_callback) context_on_state;
    decltype(&::pa_stream_new) stream_new;
    decltype(&::pa_stream_unref) stream_unref;
    decltype(&::pa_stream_connect_playback) stream_connect;
    decltype(&::pa_stream_disconnect) stream_disconnect;
    decltype(&::pa_stream_get_state) stream_state;
    decltype(&::pa_stream_set_state_callback) stream_on_state;
    decltype(&::pa_stream_set_write_callback) stream_on_write;
    decltype(&::pa_stream_set_underflow_callback) stream_on_underflow;
    decltype(&::pa_stream_begin_write) begin_write;
    decltype(&::pa_stream_write) write;
    decltype(&::pa_stream_cancel_write) cancel_write;
    decltype(&::pa_stream_get_buffer_attr) buffer_attr;
    decltype(&::pa_strerror) strerror;
    decltype(&::pa_gettimeofday) gettimeofday;
    decltype(&::pa_timeval_add) timeval_add;
};

PulseApi load_api() {
    static QLibrary library;
    const std::array<LibraryName, 1> names{{{"pulse", 0}}};
    load_first(library, names);
    PulseApi api{};
    bind(library, api.loop_new, "pa_threaded_mainloop_new");
    bind(library, api.loop_free, "pa_threaded_mainloop_free");
    bind(library, api.loop_start, "pa_threaded_mainloop_start");
    bind(library, api.loop_stop, "pa_threaded_mainloop_stop");
    bind(library, api.loop_lock, "pa_threaded_mainloop_lock");
    bind(library, api.loop_unlock, "pa_threaded_mainloop_unlock");
    bind(library, api.loop_wait, "pa_threaded_mainloop_wait");
    bind(library, api.loop_signal, "pa_threaded_mainloop_signal");
    bind(library, api.loop_api, "pa_threaded_mainloop_get_api");
    bind(library, api.loop_once_unlocked, "pa_threaded_mainloop_once_unlocked");
    bind(library, api.context_new, "pa_context_new");
    bind(library, api.context_unref, "pa_context_unref");
    bind(library, api.context_connect, "pa_context_connect");
    bind(library, api.context_disconnect, "pa_context_disconnect");
    bind(library, api.context_state, "pa_context_get_state");
    bind(library, api.context_errno, "pa_context_errno");
    bind(library, api.context_on_state, "pa_context_set_state_callback");
    bind(library, api.stream_new, "pa_stream_new");
    bind(library, api.stream_unref, "pa_stream_unref");
    bind(library, api.stream_connect, "pa_stream_connect_playback");
    bind(library, api.stream_disconnect, "pa_stream_disconnect");
    bind(library, api.stream_state, "pa_stream_get_state");
    bind(library, api.stream_on_state, "pa_stream_set_state_callback");
    bind(library, api.stream_on_write, "pa_stream_set_write_callback");
    bind(library, api.stream_on_underflow, "pa_stream_set_underflow_callback");
    bind(library, api.begin_write, "pa_stream_begin_write");
    bind(library, api.write, "pa_stream_write");
    bind(library, api.cancel_write, "pa_stream_cancel_write");
    bind(library, api.buffer_attr, "pa_stream_get_buffer_attr");
    bind(library, api.strerror, "pa_strerror");
    bind(library, api.gettimeofday, "pa_gettimeofday");
    bind(library, api.timeval_add, "pa_timeval_add");
    return api;
}

const PulseApi& pulse_api() {
    static const PulseApi api = [] {
        try {
            return load_api();
        } catch (const std::runtime_error& error) {
            throw PulseError(error.what(), false);
        }
    }();
    return api;
}

}  // namespace

struct PulseStream::Impl {
    const PulseApi& pa;
    Render render;
    Ended on_ended;
    int sample_rate;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // Handed between the loop's thread and the caller's under the loop's lock; atomic too, so
    // that ThreadSanitizer, which cannot see into libpulse, sees them handed over.
    std::atomic<bool> playing{false};  // connected: a failure from now on is the stream ending
    std::atomic<bool> ended{false};
    std::atomic<bool> timed_out{false};
    // The loop's thread, told by the thread itself, for real-time scheduling asked for from here.
    std::atomic<pid_t> loop_tid{0};
    pthread_t loop_thread{};
    // Counted up (release) as each callback returns, and read (acquire) once the loop's thread has
    // stopped: what the callbacks did happens before what is freed after them.
    std::atomic<unsigned> callbacks_done{0};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> frames_written{0};
    std::atomic<int> held_frames{0};

    Impl(int rate, Render render_chunk, Ended ended_handler)
        : pa(pulse_api()),
          render(std::move(render_chunk)),
          on_ended(std::move(ended_handler)),
          sample_rate(rate) {
        loop = pa.loop_new();
        if (loop == nullptr) {
            throw PulseError("no PulseAudio main loop", false);
        }
        try {
            connect();
        } catch (...) {
            leave();
            throw;
        }
        ask_for_realtime_for_the_loop();
    }

    // Real-time scheduling for the thread that renders, asked for from the thread that opens the
    // stream (never the window's), so that a slow answer holds up neither the sound nor closing.
    void ask_for_realtime_for_the_loop() {
        {
            // Queued under the lock: the loop's thread may run and free the request at once.
            const Locked lock(*this);
            pa.loop_once_unlocked(loop, &Impl::on_loop_thread, this);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (loop_tid.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (const pid_t tid = loop_tid.load(); tid != 0) {
            ask_for_realtime(loop_thread, tid);
        }
    }

    static void on_loop_thread(pa_threaded_mainloop*, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->loop_thread = pthread_self();
        self->loop_tid.store(gettid());  // after loop_thread: this store hands both over
        self->done();
    }

    ~Impl() { leave(); }

    // The loop's lock, held while the program touches what the loop's thread uses.
    class Locked {
    public:
        explicit Locked(Impl& impl) : impl_(impl) { impl_.pa.loop_lock(impl_.loop); }
        ~Locked() { impl_.pa.loop_unlock(impl_.loop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        Impl& impl_;
    };

    void connect() {
        pa_mainloop_api* api = pa.loop_api(loop);
        context = pa.context_new(api, "ongaku");
        if (context == nullptr) {
            throw PulseError("no PulseAudio context", false);
        }
        pa.context_on_state(context, &Impl::on_context_state, this);
        if (pa.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            throw PulseError(pa.strerror(pa.context_errno(context)), false);
        }
        if (pa.loop_start(loop) < 0) {
            throw PulseError("the PulseAudio main loop did not start", false);
        }
        const Locked lock(*this);
        // A server that is there but does not answer (stopped, hung) gives up the wait.
        timeval deadline{};
        pa.timeval_add(pa.gettimeofday(&deadline),
                       static_cast<pa_usec_t>(CONNECT_TIMEOUT_MS) * PA_USEC_PER_MSEC);
        pa_time_event* timer = api->time_new(api, &deadline, &Impl::on_deadline, this);
        const auto give_up = [&](const std::string& reason, bool no_answer) {
            api->time_free(timer);
            throw PulseError(reason, no_answer);
        };

        // Waits on the loop until `ready`, giving up when the server fails or the time is up.
        const auto await = [&](const auto& ready, const auto& failed) {
            while (!ready()) {
                if (failed()) {
                    give_up(pa.strerror(pa.context_errno(context)), false);
                }
                if (timed_out) {
                    give_up("the audio server does not answer", true);
                }
                pa.loop_wait(loop);
            }
        };
        await([&] { return pa.context_state(context) == PA_CONTEXT_READY; },
              [&] { return !PA_CONTEXT_IS_GOOD(pa.context_state(context)); });

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sample_rate),
                                  CHANNELS};
        stream = pa.stream_new(context, "built-in synthesizer", &spec, nullptr);
        if (stream == nullptr) {
            give_up(pa.strerror(pa.context_errno(context)), false);
        }
        pa.stream_on_state(stream, &Impl::on_stream_state, this);
        pa.stream_on_write(stream, &Impl::on_write, this);
        pa.stream_on_underflow(stream, &Impl::on_underflow, this);
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<std::uint32_t>(-1);
        buffer.tlength = HELD_FRAMES * FRAME_BYTES;
        buffer.prebuf = static_cast<std::uint32_t>(-1);  // start once full
        buffer.minreq = CHUNK_FRAMES * FRAME_BYTES;
        buffer.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa.stream_connect(stream, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
            give_up(pa.strerror(pa.context_errno(context)), false);
        }
        await([&] { return pa.stream_state(stream) == PA_STREAM_READY; },
              [&] { return !PA_STREAM_IS_GOOD(pa.stream_state(stream)); });
        api->time_free(timer);
        if (const pa_buffer_attr* agreed = pa.buffer_attr(stream)) {
            held_frames = static_cast<int>(agreed->tlength / FRAME_BYTES);
        }
        playing = true;
    }

    // Stopping the loop's thread never waits on the server: it only polls. Once it has stopped,
    // the rest is freed without the lock; disconnecting calls the state callbacks on this thread,
    // which must not take leaving for the stream ending.
    void leave() {
        pa.loop_stop(loop);
        static_cast<void>(callbacks_done.load(std::memory_order_acquire));
        playing = false;
        if (stream != nullptr) {
            pa.stream_disconnect(stream);
            pa.stream_unref(stream);
            stream = nullptr;
        }
        if (context != nullptr) {
            pa.context_disconnect(context);
            pa.context_unref(context);
            context = nullptr;
        }
        pa.loop_free(loop);
        loop = nullptr;
    }

    void end(const std::string& reason) {
        if (playing && !ended.exchange(true)) {
            on_ended(reason);
        }
    }

    // What every callback does as it returns.
    void done() { callbacks_done.fetch_add(1, std::memory_order_release); }

    static void on_deadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->timed_out = true;
        self->pa.loop_signal(self->loop, 0);
        self->done();
    }

    static void on_context_state(pa_context* context, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->pa.loop_signal(self->loop, 0);
        if (!PA_CONTEXT_IS_GOOD(self->pa.context_state(context))) {
            self->end(self->pa.strerror(self->pa.context_errno(context)));
        }
        self->done();
    }

    static void on_stream_state(pa_stream* stream, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->pa.loop_signal(self->loop, 0);
        if (!PA_STREAM_IS_GOOD(self->pa.stream_state(stream))) {
            self->end(self->pa.strerror(self->pa.context_errno(self->context)));
        }
        self->done();
    }

    static void on_underflow(pa_stream*, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->underruns.fetch_add(1, std::memory_order_relaxed);
        self->done();
    }

    // The server asks for `bytes` more: rendered straight into its buffer.
    static void on_write(pa_stream* stream, std::size_t bytes, void* data) {
        auto* self = static_cast<Impl*>(data);
        while (bytes >= FRAME_BYTES) {
            void* buffer = nullptr;
            std::size_t size = bytes;
            if (self->pa.begin_write(stream, &buffer, &size) < 0 || buffer == nullptr) {
                break;
            }
            size = std::min(size, bytes);
            size -= size % FRAME_BYTES;
            if (size == 0) {
                self->pa.cancel_write(stream);
                break;
            }
            self->render(std::span<float>(static_cast<float*>(buffer), size / sizeof(float)));
            self->pa.write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
            self->frames_written.fetch_add(size / FRAME_BYTES, std::memory_order_relaxed);
            bytes -= size;
        }
        self->done();
    }
};

PulseStream::PulseStream(int sample_rate, Render render, Ended on_ended)
    : impl_(std::make_unique<Impl>(sample_rate, std::move(render), std::move(on_ended))) {}

PulseStream::~PulseStream() = default;

int PulseStream::held_frames() const {
    return impl_->held_frames.load();
}

std::uint64_t PulseStream::underruns() const {
    return impl_->underruns.load(std::memory_order_relaxed);
}

std::uint64_t PulseStream::frames_written() const {
    return impl_->frames_written.load(std::memory_order_relaxed);
}

std::string PulseStream::describe() const {
    return "PulseAudio (asynchronous), asked for " + std::to_string(CHUNK_FRAMES) +
           " frames at a time into " + std::to_string(held_frames()) + " held at " +
           std::to_string(impl_->sample_rate) + " Hz";
}

}  // namespace audio
