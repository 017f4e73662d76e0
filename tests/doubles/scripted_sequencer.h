#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/port_watch.h"

namespace doubles {

// The ALSA sequencer as a test scripts it: the subscriptions of this process it shows, and what
// it announces. The watcher owns the link; the test keeps the script.
class ScriptedSequencer {
public:
    // A link to give the watcher.
    [[nodiscard]] std::unique_ptr<midi::SequencerLink> link() {
        return std::make_unique<Link>(state_);
    }

    // From now on, opening the link fails for `reason`.
    void refuse(std::string reason) {
        const std::lock_guard lock(state_->mutex);
        state_->refusal = std::move(reason);
    }
    // A port of this process begins, or stops, reading another; nothing is announced.
    void subscribe(const midi::Subscription& subscription) {
        const std::lock_guard lock(state_->mutex);
        state_->subscriptions.push_back(subscription);
    }
    void unsubscribe(const midi::Subscription& subscription) {
        const std::lock_guard lock(state_->mutex);
        std::erase(state_->subscriptions, subscription);
    }
    // Announces `events`, and waits (ten seconds at most) until the watcher has taken them and
    // waits again. False if it has not.
    [[nodiscard]] bool announce(std::vector<midi::SequencerEvent> events) {
        std::unique_lock lock(state_->mutex);
        state_->pending.push_back(std::move(events));
        const int announced = ++state_->announced;
        state_->changed.notify_all();
        return state_->changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return state_->waits > announced; });
    }
    // Ends a wait as closing should have, for a test that found it did not.
    void release() {
        const std::lock_guard lock(state_->mutex);
        state_->woken = true;
        state_->changed.notify_all();
    }
    [[nodiscard]] int opened() const {
        const std::lock_guard lock(state_->mutex);
        return state_->opened;
    }
    [[nodiscard]] bool woken() const {
        const std::lock_guard lock(state_->mutex);
        return state_->woken;
    }

    // `sender` sends something: its doorbells ring, as the sequencer's port beside PortMidi's
    // would hear it.
    void ring(const midi::SequencerAddress& sender) {
        const std::lock_guard lock(state_->mutex);
        for (Bell& bell : state_->bells) {
            bell.rung = bell.rung || bell.sender == sender;
        }
        state_->changed.notify_all();
    }
    // Waits (ten seconds at most) until a reader sleeps on `sender`'s doorbell; false if none
    // does.
    [[nodiscard]] bool asleep_on(const midi::SequencerAddress& sender) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::ranges::any_of(state_->bells, [&](const Bell& bell) {
                return bell.sender == sender && bell.asleep;
            });
        });
    }
    // Doorbells made, and those woken for good (by closing, or the port gone).
    [[nodiscard]] int doorbells() const {
        const std::lock_guard lock(state_->mutex);
        return static_cast<int>(state_->bells.size());
    }
    [[nodiscard]] bool doorbell_woken(const midi::SequencerAddress& sender) const {
        const std::lock_guard lock(state_->mutex);
        return std::ranges::any_of(
            state_->bells, [&](const Bell& bell) { return bell.sender == sender && bell.woken; });
    }

private:
    struct Bell {
        midi::SequencerAddress sender;
        bool rung = false;
        bool asleep = false;
        bool woken = false;
    };
    struct State {
        mutable std::mutex mutex;
        std::deque<Bell> bells;  // never moved: each doorbell keeps its place
        std::condition_variable changed;
        std::optional<std::string> refusal;
        std::vector<midi::Subscription> subscriptions;
        std::deque<std::vector<midi::SequencerEvent>> pending;
        int opened = 0;
        int announced = 0;
        int waits = 0;  // wait() entered, once more than the announcements taken
        bool woken = false;
    };

    class Link final : public midi::SequencerLink {
    public:
        explicit Link(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::optional<std::string> open() override {
            const std::lock_guard lock(state_->mutex);
            ++state_->opened;
            return state_->refusal;
        }
        std::vector<midi::Subscription> subscriptions() override {
            const std::lock_guard lock(state_->mutex);
            return state_->subscriptions;
        }
        std::vector<midi::SequencerEvent> wait() override {
            std::unique_lock lock(state_->mutex);
            ++state_->waits;
            state_->changed.notify_all();
            state_->changed.wait(lock, [&] { return state_->woken || !state_->pending.empty(); });
            if (state_->woken) {
                return {};
            }
            std::vector<midi::SequencerEvent> events = std::move(state_->pending.front());
            state_->pending.pop_front();
            return events;
        }
        void wake() override {
            const std::lock_guard lock(state_->mutex);
            state_->woken = true;
            state_->changed.notify_all();
        }
        std::unique_ptr<midi::InputDoorbell> doorbell(
            const midi::SequencerAddress& sender) override {
            const std::lock_guard lock(state_->mutex);
            state_->bells.push_back({sender});
            return std::make_unique<Doorbell>(state_, state_->bells.back());
        }

    private:
        std::shared_ptr<State> state_;
    };

    // Sleeps until rung or woken, however long it is asked to wait at most: a reader that
    // relied on the limit to notice something would hang, and its test fail.
    class Doorbell final : public midi::InputDoorbell {
    public:
        Doorbell(std::shared_ptr<State> state, Bell& bell)
            : state_(std::move(state)), bell_(bell) {}
        bool wait(std::chrono::milliseconds) override {
            std::unique_lock lock(state_->mutex);
            bell_.asleep = true;
            state_->changed.notify_all();
            state_->changed.wait(lock, [&] { return bell_.rung || bell_.woken; });
            bell_.asleep = false;
            return std::exchange(bell_.rung, false) && !bell_.woken;
        }
        void wake() override {
            const std::lock_guard lock(state_->mutex);
            bell_.woken = true;
            state_->changed.notify_all();
        }

    private:
        std::shared_ptr<State> state_;
        Bell& bell_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace doubles
