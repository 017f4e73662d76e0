#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace ui {

// Reports told on any thread (an output that stopped sounding, an input that failed, a write
// that failed) and taken on the event loop, each once, in the order told. Each report carries the
// generation of the output or input it is about, for whoever takes it to tell news from a report
// of one since replaced (0 where the reporter knows none), and always a reason. The reports wait
// here under a lock and the queued signal carries nothing: text handed across threads in a queued
// signal is copied inside Qt, where the thread sanitizer cannot follow it.
class Mailbox : public QObject {
    Q_OBJECT

public:
    struct Report {
        unsigned generation;
        QString reason;
    };

    using QObject::QObject;

    // Any thread. An empty reason is told as such, never as nothing.
    void post(unsigned generation, const std::string& reason);
    // On the event loop, once for each `posted`: the oldest report not yet taken.
    [[nodiscard]] std::optional<Report> take();

signals:
    // Queued to whoever connects: one more report waits.
    void posted();

private:
    std::mutex mutex_;
    std::deque<Report> reports_;
};

// Tells the event loop, from any thread, that something has happened, handing nothing over.
class Doorbell : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Any thread.
    void ring() { emit rung(); }

signals:
    void rung();
};

}  // namespace ui
