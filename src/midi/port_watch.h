#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace midi {

// A port of the ALSA sequencer by its address.
struct SequencerAddress {
    int client;
    int port;
    bool operator==(const SequencerAddress&) const = default;
};

// `receiver`, a port of this process, is subscribed to read what `sender` sends: PortMidi's
// input reads its device so.
struct Subscription {
    SequencerAddress sender;
    SequencerAddress receiver;
    bool operator==(const Subscription&) const = default;
};

// What the sequencer announces, as far as it can end an input.
struct SequencerEvent {
    enum class Kind {
        port_exit,     // the port at `address` has gone
        client_exit,   // every port of client `address.client` has gone
        unsubscribed,  // `subscription` has been undone
        lost,          // announcements came faster than they were read, and some were lost
    };
    Kind kind;
    SequencerAddress address{};
    Subscription subscription{};
};

// Whether `event` ends `watched`: either port or its client has gone, or the subscription itself
// has been undone.
[[nodiscard]] bool ends(const SequencerEvent& event, const Subscription& watched);

// Rings when an input's port sends something, so that the input's reader can sleep while nothing
// comes rather than look every millisecond or two.
class InputDoorbell {
public:
    virtual ~InputDoorbell() = default;
    // Waits until the port has sent something since the last wait, for `limit` at most, or
    // until wake(): true when something came. What the reader filters out anyway (active
    // sensing, clock, SysEx) does not ring.
    [[nodiscard]] virtual bool wait(std::chrono::milliseconds limit) = 0;
    // Ends the wait in progress and every later one at once. Any thread.
    virtual void wake() = 0;
};

// The sequencer as the watcher uses it: the program's own ALSA client, or a test's script.
class SequencerLink {
public:
    virtual ~SequencerLink() = default;
    // Opens the client, subscribed to the sequencer's announcements; why not, when it cannot.
    [[nodiscard]] virtual std::optional<std::string> open() = 0;
    // What the ports of this process, but the link's own, are subscribed to read from now.
    [[nodiscard]] virtual std::vector<Subscription> subscriptions() = 0;
    // Waits until the sequencer announces something, and returns it; returns at once, with
    // nothing, once wake() has been called.
    [[nodiscard]] virtual std::vector<SequencerEvent> wait() = 0;
    // Ends the wait in progress and every later one. Any thread.
    virtual void wake() = 0;
    // A doorbell for what `sender` sends: a port of the program's own that reads from it beside
    // PortMidi's. Nothing where the sequencer cannot make one: the reader then looks as often
    // as it would without.
    [[nodiscard]] virtual std::unique_ptr<InputDoorbell> doorbell(const SequencerAddress& sender) {
        static_cast<void>(sender);
        return nullptr;
    }
};

class PortWatcher;

// One input's port, watched until this goes.
class PortWatch {
public:
    PortWatch() = default;
    PortWatch(PortWatch&& other) noexcept = default;
    PortWatch& operator=(PortWatch&& other) noexcept;
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;
    // Stops watching.
    ~PortWatch();

    [[nodiscard]] bool watching() const { return entry_ != nullptr; }
    // The port has gone, or its subscription with it; false while it is not watched.
    [[nodiscard]] bool gone() const { return entry_ != nullptr && entry_->gone; }
    // What rings when the port sends something (and once it has gone); nothing when the
    // sequencer cannot tell.
    [[nodiscard]] InputDoorbell* doorbell() const {
        return entry_ != nullptr ? entry_->doorbell.get() : nullptr;
    }

private:
    friend class PortWatcher;
    struct Entry {
        Entry(const Subscription& watched, std::unique_ptr<InputDoorbell> bell)
            : subscription(watched), doorbell(std::move(bell)) {}
        const Subscription subscription;
        const std::unique_ptr<InputDoorbell> doorbell;
        std::atomic<bool> gone{false};
    };
    // What is watched, shared with the watches so that either may go first.
    struct List {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    PortWatch(std::shared_ptr<List> list, std::shared_ptr<Entry> entry)
        : list_(std::move(list)), entry_(std::move(entry)) {}
    void stop();

    std::shared_ptr<List> list_;
    std::shared_ptr<Entry> entry_;
};

// Tells open inputs that the ports they read from have gone: PortMidi's ALSA input says nothing
// when its device is unplugged, and its notes would sound on. One link for the program, opened
// when an input first needs it, read on a thread that sleeps until the sequencer announces
// something; closing wakes it at once.
class PortWatcher {
public:
    // What the ports of this process read from; nothing when the sequencer cannot be asked.
    using Readings = std::optional<std::vector<Subscription>>;

    explicit PortWatcher(std::unique_ptr<SequencerLink> link);
    // Closes, as close() does.
    ~PortWatcher();
    PortWatcher(const PortWatcher&) = delete;
    PortWatcher& operator=(const PortWatcher&) = delete;

    // Taken just before PortMidi opens an input, with PortMidi's calls held off; opens the link
    // the first time (only once, whether it opens or not).
    [[nodiscard]] Readings readings();
    // Watches the one subscription made since `before`: the port PortMidi's input reads, by its
    // address, whatever its place among the devices now, with a doorbell for what it sends.
    // Where the sequencer cannot say which it is, says so on stderr, naming `device`, and
    // watches nothing.
    [[nodiscard]] PortWatch watch_opened(const Readings& before, const std::string& device);
    // What is watched, for as long as it is there.
    [[nodiscard]] std::vector<Subscription> watched() const;

    // Stops the thread at once and watches nothing more; the link closes with the watcher.
    void close();

private:
    void run();
    void take(const std::vector<SequencerEvent>& events);

    std::unique_ptr<SequencerLink> link_;
    std::shared_ptr<PortWatch::List> list_ = std::make_shared<PortWatch::List>();
    // Under the list's lock:
    bool tried_ = false;                  // to open the link
    std::optional<std::string> why_not_;  // the link did not open, or the watcher has closed
    std::thread reader_;
};

}  // namespace midi
