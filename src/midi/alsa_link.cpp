// The program's own client of the ALSA sequencer, which hears when ports and clients go.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>

#include "midi/alsa_open.h"

namespace midi {
namespace {

// Follows the sequencer's announcements from a client of its own and turns those about ports,
// clients and subscriptions that end into SequencerEvents. open() has to succeed first; after it
// one thread loops in wait(), which polls the sequencer's descriptors together with an eventfd and
// hands ready input to read_events(). An empty list from wait() means that wake() was called.
// Another thread may meanwhile call subscriptions(), so both sides take mutex_ around their use of
// the handle, and neither holds it during the poll.
class AlsaLink final : public SequencerLink {
public:
    AlsaLink() = default;
    ~AlsaLink() override;
    AlsaLink(const AlsaLink&) = delete;
    AlsaLink& operator=(const AlsaLink&) = delete;

    std::optional<std::string> open() override;
    std::vector<Subscription> subscriptions() override;
    std::vector<SequencerEvent> wait() override;
    void wake() override;
    std::unique_ptr<InputDoorbell> doorbell(const SequencerAddress& sender) override;

private:
    std::vector<SequencerEvent> read_events();

    // The handle, read by the watching thread and asked by whoever opens an input; never held
    // while waiting.
    std::mutex mutex_;
    // Null until open() has succeeded in every step; subscriptions() and wait() need it set.
    snd_seq_t* seq_ = nullptr;
    int wake_ = -1;            // an eventfd, readable once wake() has been called
    // Filled by open() and then touched by wait() alone, without the lock. The wake-up's entry
    // stays last even after the sequencer's have been dropped.
    std::vector<pollfd> fds_;  // the sequencer's, then the wake-up's
    std::shared_ptr<DoorbellClients> doorbells_ = std::make_shared<DoorbellClients>();
};

AlsaLink::~AlsaLink() {
    // open() sets both members or neither, so a failed open leaves nothing to close here. The
    // watching thread must have left wait() by now, because its poll uses these descriptors.
    if (seq_ != nullptr) {
        snd_seq_close(seq_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

std::optional<std::string> AlsaLink::open() {
    // Nonblocking, so that wake() can never hang on a full counter.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return std::string("no wake-up descriptor (") + std::strerror(errno) + ")";
    }
    // The handle and the eventfd stay in locals until every step has worked; each early return
    // closes what it has made and leaves the members as they were.
    snd_seq_t* seq = nullptr;
    if (const int error = open_kernel_sequencer(&seq, SND_SEQ_OPEN_INPUT); error < 0) {
        ::close(wake);
        return std::string("the ALSA sequencer cannot be opened (") + snd_strerror(error) + ")";
    }
    // Closing the client undoes its port and subscription with it. The port can be neither
    // listed as a device nor connected to by others: only the announcements reach it.
    snd_seq_set_client_name(seq, "ongaku");
    const int port = snd_seq_create_simple_port(seq, "unplug watch",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    // A port that could not be made passes its negative code on and no connection is tried, so the
    // one check below covers both steps.
    const int error = port < 0 ? port
                               : snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM,
                                                      SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    if (error < 0) {
        snd_seq_close(seq);
        ::close(wake);
        return std::string("the ALSA sequencer's announcements cannot be read (") +
               snd_strerror(error) + ")";
    }
    // A negative count becomes 0; cast to unsigned as it is, it would turn into a huge number.
    const auto count =
        static_cast<unsigned>(std::max(snd_seq_poll_descriptors_count(seq, POLLIN), 0));
    // One entry more than the sequencer needs: with one descriptor of its own, the vector has two
    // and the wake-up sits at index 1.
    fds_.resize(count + 1);
    snd_seq_poll_descriptors(seq, fds_.data(), count, POLLIN);
    fds_.back() = {wake, POLLIN, 0};
    seq_ = seq;
    wake_ = wake;
    return std::nullopt;
}

std::vector<Subscription> AlsaLink::subscriptions() {
    const std::lock_guard lock(mutex_);
    const auto doorbell_client = [this](int number) {
        // Taken while mutex_ is held, and only for the lookup; code that needs both locks must
        // take them in this order.
        const std::lock_guard clients(doorbells_->mutex);
        return std::ranges::find(doorbells_->ids, number) != doorbells_->ids.end();
    };
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_query_subscribe_alloca(&query);
    const int own = snd_seq_client_id(seq_);
    std::vector<Subscription> found;
    // The query moves on to the next number above the one set, so -1 makes it begin with client 0;
    // the ports below start the same way.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) == 0) {
        // PortMidi's client is one of this process's; this link's own reads the announcements,
        // and the doorbells' read beside PortMidi's.
        const int number = snd_seq_client_info_get_client(client);
        if (number == own || snd_seq_client_info_get_pid(client) != getpid() ||
            doorbell_client(number)) {
            continue;
        }
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq_, port) == 0) {
            const SequencerAddress receiver{number, snd_seq_port_info_get_port(port)};
            snd_seq_query_subscribe_set_root(query, snd_seq_port_info_get_addr(port));
            snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);  // who writes to it
            // The subscribers are asked for one by one until the query fails. With two of them,
            // indexes 0 and 1 are recorded and index 2 ends the loop.
            for (int index = 0;; ++index) {
                snd_seq_query_subscribe_set_index(query, index);
                if (snd_seq_query_port_subscribers(seq_, query) < 0) {
                    break;
                }
                const snd_seq_addr_t* sender = snd_seq_query_subscribe_get_addr(query);
                // The address lies inside the query, which the next round fills anew, so its
                // numbers are copied out.
                found.push_back({{sender->client, sender->port}, receiver});
            }
        }
    }
    return found;
}

std::vector<SequencerEvent> AlsaLink::wait() {
    for (;;) {
        // Waits without a time limit; a signal that interrupts it only starts the wait again.
        if (poll(fds_.data(), fds_.size(), -1) < 0) {
            if (errno != EINTR) {
                std::cerr << "ongaku: the ALSA sequencer cannot be waited on ("
                          << std::strerror(errno) << "); unplugged inputs go unnoticed\n";
                // Only the wake-up's entry is kept, so later waits block on it alone and wake()
                // still ends them.
                fds_.erase(fds_.begin(), fds_.end() - 1);
            }
            continue;
        }
        // Looked at before the sequencer, so a wake-up wins over announcements that are ready at
        // the same moment.
        if (fds_.back().revents != 0) {
            return {};  // never read: every later wait returns at once too
        }
        const bool broken = std::any_of(fds_.begin(), fds_.end() - 1, [](const pollfd& fd) {
            return (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        });
        if (broken) {
            // A descriptor in such a state would make every poll return at once, and the loop
            // would spin; without it the wait sleeps until wake().
            fds_.erase(fds_.begin(), fds_.end() - 1);
            std::cerr << "ongaku: the ALSA sequencer stopped answering; unplugged inputs go "
                         "unnoticed\n";
            continue;
        }
        // Announcements of no interest leave the list empty, which the caller would take for a
        // wake-up, so the wait goes on instead.
        if (std::vector<SequencerEvent> events = read_events(); !events.empty()) {
            return events;
        }
    }
}

// Drains what is pending in one go; the loop ends because the handle is nonblocking and reports an
// error once nothing is left.
std::vector<SequencerEvent> AlsaLink::read_events() {
    const std::lock_guard lock(mutex_);
    std::vector<SequencerEvent> events;
    for (;;) {
        snd_seq_event_t* event = nullptr;
        const int result = snd_seq_event_input(seq_, &event);
        // The input queue overflowed and announcements were dropped. The caller is told by a lost
        // event in their place, and reading goes on with what follows.
        if (result == -ENOSPC) {
            events.push_back({SequencerEvent::Kind::lost});
            continue;
        }
        if (result < 0) {
            return events;  // -EAGAIN: everything announced so far has been read
        }
        switch (event->type) {
            case SND_SEQ_EVENT_PORT_EXIT:
                events.push_back({SequencerEvent::Kind::port_exit,
                                  {event->data.addr.client, event->data.addr.port}});
                break;
            case SND_SEQ_EVENT_CLIENT_EXIT:
                // The whole client has gone, so the port is a mere filler.
                events.push_back({SequencerEvent::Kind::client_exit, {event->data.addr.client, 0}});
                break;
            case SND_SEQ_EVENT_PORT_UNSUBSCRIBED: {
                const snd_seq_connect_t& connect = event->data.connect;
                // The address stays empty here; the two ends of the connection go in the
                // subscription instead, sender first.
                events.push_back({SequencerEvent::Kind::unsubscribed,
                                  {},
                                  {{connect.sender.client, connect.sender.port},
                                   {connect.dest.client, connect.dest.port}}});
                break;
            }
            default:
                break;  // a client or port that came or changed, a subscription made
        }
    }
}

void AlsaLink::wake() {
    if (wake_ >= 0) {
        // An eventfd takes exactly eight bytes and adds them to its counter, hence the 64-bit
        // type.
        const std::uint64_t one = 1;
        if (::write(wake_, &one, sizeof one) < 0) {
            // Only a counter at its limit refuses, and it is then readable already.
        }
    }
}

std::unique_ptr<InputDoorbell> AlsaLink::doorbell(const SequencerAddress& sender) {
    // The list is shared with the doorbell, so that subscriptions() can leave its client out.
    return alsa_doorbell(sender, doorbells_);
}

}  // namespace

std::unique_ptr<SequencerLink> alsa_link() {
    return std::make_unique<AlsaLink>();
}

}  // namespace midi
