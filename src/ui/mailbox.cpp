/*
 * Passes reports between threads through one queue that both ends lock.
 */
#include "ui/mailbox.h"

namespace ui {

void Mailbox::post(unsigned generation, const std::string& reason) {
    {
        const std::lock_guard lock(mutex_);
        reports_.push_back({generation, reason.empty() ? QStringLiteral("(no reason was given)")
                                                       : QString::fromStdString(reason)});
    }
    // Emitted with the lock released: a slot connected directly could otherwise call take() and
    // deadlock on the mutex this thread still holds.
    emit posted();
}

std::optional<Mailbox::Report> Mailbox::take() {
    const std::lock_guard lock(mutex_);
    if (reports_.empty()) {
        return std::nullopt;
    }
    Report report = std::move(reports_.front());
    reports_.pop_front();
    return report;
}

}  // namespace ui
