#include "ui/mailbox.h"

namespace ui {

void Mailbox::post(unsigned tag, const std::string& reason) {
    {
        const std::lock_guard lock(mutex_);
        reasons_[tag] = reason;
    }
    emit posted(tag);
}

QString Mailbox::take(unsigned tag) {
    const std::lock_guard lock(mutex_);
    const auto found = reasons_.find(tag);
    if (found == reasons_.end()) {
        return {};
    }
    QString reason = QString::fromStdString(found->second);
    reasons_.erase(found);
    return reason;
}

}  // namespace ui
