/*
 * Fills one table of function pointers from libpulse at run time. The first call of pulse_api()
 * loads the library and looks up each symbol, and later calls hand out the same table. A library
 * that does not load and a symbol it lacks both reach the caller as a PulseError.
 */
#include "audio/pulse_api.h"

#include <array>

#include "audio/library.h"
#include "audio/pulse_stream.h"

namespace audio {
namespace {

// Gives the whole table or throws: bind() stops at the first symbol the library lacks, so a
// half-filled table is never returned.
PulseApi load_pulse_api() {
    // The pointers taken below are good only while the library stays loaded.
    static QLibrary library;
    // Version 0 asks for libpulse.so.0, the name an installed libpulse has even without its
    // development files.
    const std::array<LibraryName, 1> names{{{"pulse", 0}}};
    load_first(library, names);
    PulseApi api{};
    // Each string must name the function its field was typed from: bind() casts whatever address
    // it finds, so the compiler cannot catch a mix-up.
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

}  // namespace

const PulseApi& pulse_api() {
    // Threads that ask at the same time wait for one load. An initializer that throws leaves the
    // static unset, so the next call tries again.
    static const PulseApi api = [] {
        try {
            return load_pulse_api();
        } catch (const std::runtime_error& error) {
            // Not a case of no answer, since no server has been asked yet.
            throw PulseError(error.what(), false);
        }
    }();
    return api;
}

}  // namespace audio
