#include "midi/alsa_sequencer.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "midi/alsa_open.h"

namespace midi {
namespace {

static_assert(port_type::MIDI_GENERIC == SND_SEQ_PORT_TYPE_MIDI_GENERIC &&
              port_type::MIDI_GM == SND_SEQ_PORT_TYPE_MIDI_GM &&
              port_type::MIDI_GS == SND_SEQ_PORT_TYPE_MIDI_GS &&
              port_type::MIDI_XG == SND_SEQ_PORT_TYPE_MIDI_XG &&
              port_type::MIDI_MT32 == SND_SEQ_PORT_TYPE_MIDI_MT32 &&
              port_type::MIDI_GM2 == SND_SEQ_PORT_TYPE_MIDI_GM2 &&
              port_type::SYNTH == SND_SEQ_PORT_TYPE_SYNTH &&
              port_type::DIRECT_SAMPLE == SND_SEQ_PORT_TYPE_DIRECT_SAMPLE &&
              port_type::SAMPLE == SND_SEQ_PORT_TYPE_SAMPLE &&
              port_type::HARDWARE == SND_SEQ_PORT_TYPE_HARDWARE &&
              port_type::SYNTHESIZER == SND_SEQ_PORT_TYPE_SYNTHESIZER &&
              port_type::PORT == SND_SEQ_PORT_TYPE_PORT &&
              port_type::APPLICATION == SND_SEQ_PORT_TYPE_APPLICATION);

// The ports subscribed to read from `port`, with their types.
std::vector<PortReader> readers_of(snd_seq_t* seq, const snd_seq_addr_t& port) {
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_port_info_t* info = nullptr;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_port_info_alloca(&info);
    snd_seq_client_info_alloca(&client);
    snd_seq_query_subscribe_set_root(query, &port);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    std::vector<PortReader> readers;
    for (int index = 0;; ++index) {
        snd_seq_query_subscribe_set_index(query, index);
        if (snd_seq_query_port_subscribers(seq, query) < 0) {
            break;
        }
        const snd_seq_addr_t* reader = snd_seq_query_subscribe_get_addr(query);
        PortReader found{reader->client, reader->port,
                         std::to_string(reader->client) + ":" + std::to_string(reader->port),
                         std::nullopt};
        // A reader that has gone meanwhile, or will not say, keeps no type: it is not counted
        // as something that sounds.
        if (snd_seq_get_any_port_info(seq, reader->client, reader->port, info) == 0) {
            found.type = snd_seq_port_info_get_type(info);
            found.name += std::string(" \"") + snd_seq_port_info_get_name(info) + "\"";
        }
        if (snd_seq_get_any_client_info(seq, reader->client, client) == 0) {
            found.name += std::string(" of ") + snd_seq_client_info_get_name(client);
        }
        readers.push_back(std::move(found));
    }
    return readers;
}

// Asks the sequencer for its ports and who reads from them.
SequencerPorts sequencer_ports() {
    snd_seq_t* opened = nullptr;
    if (const int error = open_kernel_sequencer(&opened, SND_SEQ_OPEN_OUTPUT); error < 0) {
        return {std::nullopt, snd_strerror(error)};
    }
    const std::unique_ptr<snd_seq_t, int (*)(snd_seq_t*)> seq(opened, snd_seq_close);

    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    std::vector<SequencerPort> ports;
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq.get(), client) == 0) {
        const int number = snd_seq_client_info_get_client(client);
        const bool kernel = snd_seq_client_info_get_type(client) == SND_SEQ_KERNEL_CLIENT;
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq.get(), port) == 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            SequencerPort found{number,
                                snd_seq_port_info_get_port(port),
                                snd_seq_port_info_get_name(port),
                                kernel,
                                (caps & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0,
                                (caps & SND_SEQ_PORT_CAP_SUBS_READ) != 0,
                                {}};
            if (snd_seq_port_info_get_read_use(port) > 0) {
                found.readers = readers_of(seq.get(), *snd_seq_port_info_get_addr(port));
            }
            ports.push_back(std::move(found));
        }
    }
    return {std::move(ports), {}};
}

}  // namespace

int open_kernel_sequencer(snd_seq_t** seq, int streams) {
    // Without a sequencer ALSA would say so on stderr, after PortMidi has. Its error handler is
    // the whole process's, PortMidi's too, and is left alone: the device is looked at first.
    if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
        return -errno;
    }
    // The kernel's sequencer, named in a configuration of its own: the system's ALSA
    // configuration would be read in full for it, plug-ins and all, which costs start-up time.
    snd_config_t* config = nullptr;
    if (const int error = snd_config_load_string(&config, "seq.hw { type hw }", 0); error < 0) {
        return error;
    }
    const int error = snd_seq_open_lconf(seq, "hw", streams, SND_SEQ_NONBLOCK, config);
    snd_config_delete(config);
    return error;
}

Sequencer system_sequencer() {
    return {sequencer_ports, alsa_link()};
}

}  // namespace midi
