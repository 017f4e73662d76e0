#include "audio/pulse_stream.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

#include "audio/background.h"
#include "audio/pulse_api.h"
#include "audio/realtime.h"

namespace audio {
namespace {

constexpr int CHUNK_FRAMES = 128;  // 2.9 ms at 44.1 kHz: how much the server asks for at a time
constexpr int HELD_FRAMES = 640;   // 14.5 ms: what the server holds, sink included
constexpr int CHANNELS = 2;
constexpr std::uint32_t FRAME_BYTES = CHANNELS * sizeof(float);

const char* const NO_ANSWER = "the audio server does not answer";

}  // namespace

// One connection, shared by the thread that opens the stream and a thread that connects it.
// libpulse's loop can be held up inside the handshake with its lock held (a server that dies at
// the wrong moment leaves it spinning), where neither a time event on that loop nor anything that
// takes the lock ever returns; so the opening thread keeps the limit on a clock of its own and may
// leave the connection behind. What nobody took, the connecting thread tears down when libpulse
// lets it go. Until the stream is taken, the loop's thread renders nothing and reports nothing.
struct PulseStream::Impl {
    // How the attempt stands, handed between the two threads under `handover_mutex`.
    enum class Attempt { connecting, connected, failed, taken, refused, abandoned };

    const PulseApi& pa;
    Render render;
    Ended on_ended;
    int sample_rate;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    std::mutex handover_mutex;
    std::condition_variable handed_over;
    Attempt attempt = Attempt::connecting;
    std::optional<PulseError> failure;  // why it could not be had, or was lost before it was taken
    // Taken and not left: the loop's thread renders, and a failure is the stream ending. Set under
    // `handover_mutex`, read on every request for sound.
    std::atomic<bool> playing{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> timed_out{false};
    // The loop's thread, told by the thread itself under `handover_mutex` before the stream is
    // handed over, for real-time scheduling asked for by the opening thread.
    pid_t loop_tid = 0;
    pthread_t loop_thread{};
    // Counted up (release) as each callback returns, and read (acquire) once the loop's thread has
    // stopped: what the callbacks did happens before what is freed after them. ThreadSanitizer
    // cannot see into libpulse's lock.
    std::atomic<unsigned> callbacks_done{0};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> frames_written{0};
    std::atomic<int> held_frames{0};

    Impl(int rate, Render render_chunk, Ended ended_handler)
        : pa(pulse_api()),
          render(std::move(render_chunk)),
          on_ended(std::move(ended_handler)),
          sample_rate(rate) {}

    ~Impl() { leave(); }

    // Connects on a thread of its own and waits for it, CONNECT_TIMEOUT_MS at most, without
    // touching libpulse.
    static std::shared_ptr<Impl> open(int rate, Render render, Ended on_ended) {
        auto impl = std::make_shared<Impl>(rate, std::move(render), std::move(on_ended));
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(CONNECT_TIMEOUT_MS);
        try {
            run_in_background([impl] { impl->connect_and_hand_over(); });
        } catch (const std::system_error& error) {
            throw PulseError(std::string("no thread to connect on: ") + error.what(), false);
        }
        impl->take(deadline);
        impl->ask_for_realtime_for_the_loop();
        return impl;
    }

    // The opening thread: the stream once connected, or why not.
    void take(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(handover_mutex);
        if (!handed_over.wait_until(lock, deadline,
                                    [this] { return attempt != Attempt::connecting; })) {
            attempt = Attempt::abandoned;
            throw PulseError(NO_ANSWER, true);
        }
        if (attempt == Attempt::connected && !failure) {
            attempt = Attempt::taken;
            playing = true;
        } else if (attempt == Attempt::connected) {
            attempt = Attempt::refused;  // lost before it was taken
        }
        handed_over.notify_all();
        if (attempt != Attempt::taken) {
            throw *failure;
        }
    }

    // The connecting thread: connects, hands the stream over, and tears down what is not taken.
    void connect_and_hand_over() {
        std::optional<PulseError> error;
        try {
            connect();
        } catch (const PulseError& connect_error) {
            error = connect_error;
        } catch (const std::exception& other) {
            error = PulseError(other.what(), false);
        }
        std::unique_lock lock(handover_mutex);
        if (!error) {
            // The loop's thread says who it is at once, unless it is held up.
            handed_over.wait_for(lock, std::chrono::seconds(1), [this] {
                return loop_tid != 0 || attempt != Attempt::connecting;
            });
        }
        if (attempt == Attempt::connecting) {
            if (error) {
                failure = error;
            }
            attempt = error ? Attempt::failed : Attempt::connected;
            handed_over.notify_all();
            // The opening thread is awake or its time is up: either way it decides at once.
            handed_over.wait(lock, [this] { return attempt != Attempt::connected; });
        }
        const bool taken = attempt == Attempt::taken;
        lock.unlock();
        if (!taken) {
            leave();
        }
    }

    // Real-time scheduling for the thread that renders, asked for from the thread that opens the
    // stream (never the window's), so that a slow answer holds up neither the sound nor closing.
    void ask_for_realtime_for_the_loop() {
        if (loop_tid != 0) {
            ask_for_realtime(loop_thread, loop_tid);
        }
    }

    static void on_loop_thread(pa_threaded_mainloop*, void* data) {
        auto* self = static_cast<Impl*>(data);
        {
            const std::lock_guard lock(self->handover_mutex);
            self->loop_thread = pthread_self();
            self->loop_tid = gettid();
        }
        self->handed_over.notify_all();
        self->done();
    }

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
        loop = pa.loop_new();
        if (loop == nullptr) {
            throw PulseError("no PulseAudio main loop", false);
        }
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
        // A server that is there but does not answer (stopped, hung) lets this thread give up on
        // its own, where the loop still runs.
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
                    give_up(NO_ANSWER, true);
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
        // Queued only now: one the loop never runs is never freed.
        pa.loop_once_unlocked(loop, &Impl::on_loop_thread, this);
    }

    // Stopping the loop's thread never waits on the server: it only polls. Once it has stopped,
    // the rest is freed without the lock; disconnecting calls the state callbacks on this thread,
    // which must not take leaving for the stream ending. Done once, by the owner of the stream or
    // by the connecting thread, never both.
    void leave() {
        if (loop == nullptr) {
            return;
        }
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

    // A stream nobody has taken is never told ended: its failure is kept for the opening thread.
    void end(const std::string& reason) {
        if (!playing) {
            const std::lock_guard lock(handover_mutex);
            if (!playing) {
                if (!failure) {
                    failure = PulseError(reason, false);
                }
                return;
            }
        }
        if (!ended.exchange(true)) {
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

    // The server asks for `bytes` more: rendered straight into its buffer; silence until the
    // stream is taken, for what renders it may not be there.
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
            const std::span<float> stereo(static_cast<float*>(buffer), size / sizeof(float));
            if (self->playing.load(std::memory_order_acquire)) {
                self->render(stereo);
            } else {
                std::fill(stereo.begin(), stereo.end(), 0.0F);
            }
            self->pa.write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
            self->frames_written.fetch_add(size / FRAME_BYTES, std::memory_order_relaxed);
            bytes -= size;
        }
        self->done();
    }
};

PulseStream::PulseStream(int sample_rate, Render render, Ended on_ended)
    : impl_(Impl::open(sample_rate, std::move(render), std::move(on_ended))) {}

PulseStream::~PulseStream() {
    impl_->leave();  // here and now: what renders may be freed next
}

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
