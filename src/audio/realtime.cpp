/*
 * Gives a running thread real-time scheduling. The kernel is asked directly first, and RealtimeKit
 * only when it refuses. That second way blocks the calling thread on D-Bus and, before the
 * request, lowers a limit that holds for the whole process and stays in place even if the request
 * is then turned down.
 */
#include "audio/realtime.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <algorithm>

namespace audio {
namespace {

// RealtimeKit grants real-time scheduling to ordinary users (as FluidSynth and PulseAudio ask for
// theirs). It wants a limit on the CPU time a real-time thread may take without sleeping, so
// that a runaway thread cannot hang the computer.
bool ask_realtime_kit(pid_t tid, int priority) {
    QDBusInterface properties(QStringLiteral("org.freedesktop.RealtimeKit1"),
                              QStringLiteral("/org/freedesktop/RealtimeKit1"),
                              QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection::systemBus());
    // A failed call gives -1, so a missing service and a useless value are caught by the same test
    // below.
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
    // In microseconds, as the property is. The hard limit is set too, and an ordinary process
    // cannot raise that again. It has to be in place before the request, because RealtimeKit
    // checks it.
    const rlimit limit{static_cast<rlim_t>(max_rttime), static_cast<rlim_t>(max_rttime)};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    QDBusInterface kit(QStringLiteral("org.freedesktop.RealtimeKit1"),
                       QStringLiteral("/org/freedesktop/RealtimeKit1"),
                       QStringLiteral("org.freedesktop.RealtimeKit1"),
                       QDBusConnection::systemBus());
    // The casts match the argument types the D-Bus method declares, a 64-bit and a 32-bit unsigned
    // number. Asking above the maximum would be refused, so 60 against a maximum of 20 asks for
    // 20.
    const QDBusReply<void> reply =
        kit.call(QStringLiteral("MakeThreadRealtime"), static_cast<qulonglong>(tid),
                 static_cast<uint>(std::min<long long>(priority, max_priority)));
    return reply.isValid();
}

}  // namespace

// pthread_setschedparam takes the pthread handle, while RealtimeKit knows threads only by kernel
// id, so both must name the same thread.
bool ask_for_realtime(pthread_t thread, pid_t tid, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    if (pthread_setschedparam(thread, SCHED_FIFO, &param) == 0) {
        return true;
    }
    return ask_realtime_kit(tid, priority);
}

}  // namespace audio
