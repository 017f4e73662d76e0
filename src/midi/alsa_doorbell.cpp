// A client of the program's own that reads an input's port beside PortMidi's, only to wake the
// input's reader when something comes.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "midi/alsa_open.h"

namespace midi {
namespace {

class AlsaDoorbell final : public InputDoorbell {
public:
    AlsaDoorbell(snd_seq_t* seq, int wake, std::shared_ptr<DoorbellClients> clients)
        : seq_(seq), wake_(wake), clients_(std::move(clients)), id_(snd_seq_client_id(seq)) {
        const auto count =
            static_cast<unsigned>(std::max(snd_seq_poll_descriptors_count(seq_, POLLIN), 0));
        fds_.resize(count + 1);
        snd_seq_poll_descriptors(seq_, fds_.data(), count, POLLIN);
        fds_.back() = {wake_, POLLIN, 0};
        const std::lock_guard lock(clients_->mutex);
        clients_->ids.push_back(id_);
    }
    ~AlsaDoorbell() override {
        {
            const std::lock_guard lock(clients_->mutex);
            std::erase(clients_->ids, id_);
        }
        snd_seq_close(seq_);  // undoes its port and subscription
        ::close(wake_);
    }
    AlsaDoorbell(const AlsaDoorbell&) = delete;
    AlsaDoorbell& operator=(const AlsaDoorbell&) = delete;

    bool wait(std::chrono::milliseconds limit) override {
        if (poll(fds_.data(), fds_.size(), static_cast<int>(limit.count())) <= 0) {
            return false;  // nothing came, or a signal: the reader looks anyway
        }
        if (fds_.back().revents != 0) {
            return false;  // woken: never read, so every later wait returns at once too
        }
        if (std::any_of(fds_.begin(), fds_.end() - 1, [](const pollfd& fd) {
                return (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            })) {
            // The sequencer stopped answering: looked at every millisecond or so from now on.
            fds_.erase(fds_.begin(), fds_.end() - 1);
            return true;
        }
        // Everything that came is taken: it is PortMidi's client that keeps the messages.
        bool rang = false;
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq_, &event);
            if (result == -ENOSPC) {
                rang = true;  // more came than the port held
                continue;
            }
            if (result < 0) {
                return rang;  // -EAGAIN: all of it
            }
            rang = rang || rings_doorbell(static_cast<snd_seq_event_type_t>(event->type));
        }
    }

    void wake() override {
        const std::uint64_t one = 1;
        if (::write(wake_, &one, sizeof one) < 0) {
            // Only a counter at its limit refuses, and it is then readable already.
        }
    }

private:
    snd_seq_t* seq_;
    int wake_;
    std::shared_ptr<DoorbellClients> clients_;
    int id_;
    std::vector<pollfd> fds_;  // the sequencer's, then the wake-up's
};

}  // namespace

bool rings_doorbell(snd_seq_event_type_t type) {
    switch (type) {
        case SND_SEQ_EVENT_SENSING:
        case SND_SEQ_EVENT_CLOCK:
        case SND_SEQ_EVENT_TICK:
        case SND_SEQ_EVENT_SYSEX:
        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            return false;
        default:
            return true;
    }
}

std::unique_ptr<InputDoorbell> alsa_doorbell(const SequencerAddress& sender,
                                             std::shared_ptr<DoorbellClients> clients) {
    const auto refuse = [](const char* what, int error) -> std::unique_ptr<InputDoorbell> {
        std::cerr << "ongaku: the MIDI input will be looked at every millisecond or two: " << what
                  << " (" << snd_strerror(error) << ")\n";
        return nullptr;
    };
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return refuse("no wake-up descriptor", -errno);
    }
    snd_seq_t* seq = nullptr;
    if (const int error = open_kernel_sequencer(&seq, SND_SEQ_OPEN_INPUT); error < 0) {
        ::close(wake);
        return refuse("the ALSA sequencer cannot be opened", error);
    }
    // A port nobody else can see or connect to, reading the input's port as PortMidi's does.
    snd_seq_set_client_name(seq, "ongaku input");
    const int port = snd_seq_create_simple_port(seq, "input doorbell",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    const int error = port < 0 ? port : snd_seq_connect_from(seq, port, sender.client, sender.port);
    if (error < 0) {
        snd_seq_close(seq);
        ::close(wake);
        return refuse("the input's port cannot be read beside PortMidi", error);
    }
    return std::make_unique<AlsaDoorbell>(seq, wake, std::move(clients));
}

}  // namespace midi
