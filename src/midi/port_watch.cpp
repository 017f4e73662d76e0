/*
 * Detects when a subscription that an input reads through has ended, and tells that input's
 * reader. A caller takes the subscriptions before opening an input and hands them back afterwards;
 * the one that is new becomes an entry held by both the watcher's list and the returned watch. A
 * thread waits on the link for announcements, marks the entries they end as gone and rings their
 * doorbells. The list's mutex guards the entries and the link's state, and is not held while the
 * thread waits.
 */
#include "midi/port_watch.h"

#include <algorithm>
#include <iostream>

namespace midi {

bool ends(const SequencerEvent& event, const Subscription& watched) {
    switch (event.kind) {
        case SequencerEvent::Kind::port_exit:
            return event.address == watched.sender || event.address == watched.receiver;
        case SequencerEvent::Kind::client_exit:
            // The port is ignored here: the exit of client 20 ends a watch on sender 20:3 whatever
            // port the event carries.
            return event.address.client == watched.sender.client ||
                   event.address.client == watched.receiver.client;
        case SequencerEvent::Kind::unsubscribed:
            return event.subscription == watched;
        case SequencerEvent::Kind::lost:
            return false;  // the sequencer is asked again instead
    }
    return false;
}

PortWatch& PortWatch::operator=(PortWatch&& other) noexcept {
    // Without this test a self-move would stop the very watch it is meant to keep.
    if (this != &other) {
        stop();
        list_ = std::move(other.list_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

PortWatch::~PortWatch() {
    stop();
}

void PortWatch::stop() {
    if (entry_ == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(list_->mutex);
        // Finds nothing when the watcher has already dropped the entry as gone.
        std::erase(list_->entries, entry_);
    }
    entry_ = nullptr;
    // Let go only after the lock's block has ended: this may be the last owner of the list, and so
    // of its mutex.
    list_ = nullptr;
}

PortWatcher::PortWatcher(std::unique_ptr<SequencerLink> link) : link_(std::move(link)) {}

PortWatcher::~PortWatcher() {
    close();
}

PortWatcher::Readings PortWatcher::readings() {
    const std::lock_guard lock(list_->mutex);
    // A failed opening leaves its reason in why_not_, which every later call meets; after closing,
    // the link is not opened at all.
    if (!tried_ && !why_not_) {
        tried_ = true;
        why_not_ = link_->open();
        if (!why_not_) {
            reader_ = std::thread([this] { run(); });
        }
    }
    if (why_not_) {
        return std::nullopt;
    }
    return link_->subscriptions();
}

PortWatch PortWatcher::watch_opened(const Readings& before, const std::string& device) {
    const std::lock_guard lock(list_->mutex);
    std::string why_not;
    if (!before || why_not_) {
        why_not = why_not_.value_or("the ALSA sequencer was not asked");
    } else {
        // Asked and watched under the lock: an announcement read meanwhile waits for the watch.
        std::vector<Subscription> made;
        for (const Subscription& subscription : link_->subscriptions()) {
            // With A read before and A and B now, B is watched; with A, B and C now, two are new
            // and neither is chosen.
            if (std::ranges::find(*before, subscription) == before->end()) {
                made.push_back(subscription);
            }
        }
        if (made.size() == 1) {
            auto entry = std::make_shared<PortWatch::Entry>(made.front(),
                                                            link_->doorbell(made.front().sender));
            list_->entries.push_back(entry);
            return PortWatch(list_, std::move(entry));
        }
        why_not = made.empty() ? "the ALSA sequencer shows no port that PortMidi began to read"
                               : "the ALSA sequencer shows " + std::to_string(made.size()) +
                                     " ports that the program began to read at once";
    }
    std::cerr << "ongaku: the program cannot tell when " << device << " is unplugged: " << why_not
              << '\n';
    return {};
}

std::vector<Subscription> PortWatcher::watched() const {
    const std::lock_guard lock(list_->mutex);
    std::vector<Subscription> watched;
    for (const std::shared_ptr<PortWatch::Entry>& entry : list_->entries) {
        watched.push_back(entry->subscription);
    }
    return watched;
}

void PortWatcher::close() {
    {
        const std::lock_guard lock(list_->mutex);
        // Set before the wake, so that the thread finds it once woken; the lock is released before
        // the join, since the thread needs it to return.
        why_not_ = "the program is closing";
    }
    link_->wake();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void PortWatcher::run() {
    for (;;) {
        const std::vector<SequencerEvent> events = link_->wait();
        const std::lock_guard lock(list_->mutex);
        if (why_not_) {
            return;
        }
        take(events);
    }
}

void PortWatcher::take(const std::vector<SequencerEvent>& events) {
    // Announcements lost may have told of a port gone: what is still read is asked instead.
    const bool lost = std::ranges::any_of(events, [](const SequencerEvent& event) {
        return event.kind == SequencerEvent::Kind::lost;
    });
    // Asked once for the whole batch, and only after a loss.
    const std::vector<Subscription> now =
        lost ? link_->subscriptions() : std::vector<Subscription>{};
    std::erase_if(list_->entries, [&](const std::shared_ptr<PortWatch::Entry>& entry) {
        const auto ends_it = [&](const SequencerEvent& event) {
            return ends(event, entry->subscription);
        };
        const bool still_read = !lost || std::ranges::find(now, entry->subscription) != now.end();
        // Set before the doorbell rings, so that a woken reader already sees it. The watch still
        // owns the entry after it leaves the list.
        entry->gone = std::ranges::any_of(events, ends_it) || !still_read;
        if (entry->gone && entry->doorbell != nullptr) {
            entry->doorbell->wake();  // its reader, asleep on it, hears at once
        }
        return entry->gone.load();
    });
}

}  // namespace midi
