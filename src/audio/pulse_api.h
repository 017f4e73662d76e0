/*
 * Holds the libpulse functions the audio code calls as pointers typed from libpulse's own headers.
 * The headers are needed to build, but decltype never evaluates its operand, so the table itself
 * needs no linking against the library. A function added here also needs its bind() line in
 * load_pulse_api(), or its pointer stays null.
 */
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace audio {

// libpulse, which FluidSynth itself links against, loaded when the synthesizer plays and kept for
// the rest of the run.
struct PulseApi {
    decltype(&::pa_threaded_mainloop_new) loop_new;
    decltype(&::pa_threaded_mainloop_free) loop_free;
    decltype(&::pa_threaded_mainloop_start) loop_start;
    // Waits for the loop's thread to finish, so it must be called without the loop's lock, which
    // that thread may need on its way out.
    decltype(&::pa_threaded_mainloop_stop) loop_stop;
    decltype(&::pa_threaded_mainloop_lock) loop_lock;
    decltype(&::pa_threaded_mainloop_unlock) loop_unlock;
    decltype(&::pa_threaded_mainloop_wait) loop_wait;
    decltype(&::pa_threaded_mainloop_signal) loop_signal;
    // What this returns belongs to the loop and is not freed separately.
    decltype(&::pa_threaded_mainloop_get_api) loop_api;
    decltype(&::pa_threaded_mainloop_once_unlocked) loop_once_unlocked;
    decltype(&::pa_context_new) context_new;
    decltype(&::pa_context_unref) context_unref;
    decltype(&::pa_context_connect) context_connect;
    decltype(&::pa_context_disconnect) context_disconnect;
    decltype(&::pa_context_get_state) context_state;
    // Streams have no error number of their own: a stream's failure is read from its context too.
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
    // The buffer this hands out goes back through either write or cancel_write.
    decltype(&::pa_stream_begin_write) begin_write;
    decltype(&::pa_stream_write) write;
    decltype(&::pa_stream_cancel_write) cancel_write;
    decltype(&::pa_stream_get_buffer_attr) buffer_attr;
    decltype(&::pa_strerror) strerror;
    decltype(&::pa_gettimeofday) gettimeofday;
    decltype(&::pa_timeval_add) timeval_add;
};

// Loaded the first time it is asked for. Throws PulseError when libpulse cannot be had.
const PulseApi& pulse_api();

}  // namespace audio
