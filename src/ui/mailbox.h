#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <mutex>
#include <string>

namespace ui {

// Reasons told on any thread (an output that stopped sounding, an input that failed, a write
// that failed) and taken on the event loop. The text waits here under a lock and the queued
// signal carries only the report's tag (which output or input it was): text handed across
// threads in a queued signal is copied inside Qt, where the thread sanitizer cannot follow it.
class Mailbox : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Any thread.
    void post(unsigned tag, const std::string& reason);
    // On the event loop: the latest reason posted with `tag`, taken out.
    [[nodiscard]] QString take(unsigned tag);

signals:
    // Queued to whoever connects: a report with `tag` waits.
    void posted(unsigned tag);

private:
    std::mutex mutex_;
    std::map<unsigned, std::string> reasons_;
};

}  // namespace ui
