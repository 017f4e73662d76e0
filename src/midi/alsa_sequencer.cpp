#include "midi/alsa_sequencer.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace midi {
namespace {

// snd-seq-dummy, the kernel's "Midi Through" client, always has this number.
constexpr int THROUGH_CLIENT = 14;

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// The sequencer port behind PortMidi's device `id`. PortMidi lists every port of every client
// but the system's that can be subscribed to: as an output when it can be written, then as an
// input when it can be read.
const SequencerPort* port_of_device(const std::vector<SequencerPort>& ports, int id) {
    int index = 0;
    for (const SequencerPort& port : ports) {
        if (port.client == SND_SEQ_CLIENT_SYSTEM) {
            continue;
        }
        for (const bool listed : {port.writable, port.readable}) {
            if (listed && index++ == id) {
                return &port;
            }
        }
    }
    return nullptr;
}

bool is_through_name(const std::string& name) {
    return name.starts_with("Midi Through");
}

}  // namespace

SequencerPorts sequencer_ports() {
    // The kernel's sequencer, named in a configuration of its own: the system's ALSA
    // configuration would be read in full for it, plug-ins and all, which costs start-up time.
    snd_config_t* config = nullptr;
    if (const int error = snd_config_load_string(&config, "seq.hw { type hw }", 0); error < 0) {
        return {std::nullopt, snd_strerror(error)};
    }
    const std::unique_ptr<snd_config_t, int (*)(snd_config_t*)> owned_config(config,
                                                                             snd_config_delete);
    // PortMidi has already said what is wrong with the sequencer; ALSA need not say it again.
    snd_lib_error_set_handler(ignore_alsa_error);
    snd_seq_t* opened = nullptr;
    const int error =
        snd_seq_open_lconf(&opened, "hw", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK, config);
    snd_lib_error_set_handler(nullptr);
    if (error < 0) {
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
            ports.push_back(
                {number, snd_seq_port_info_get_port(port), snd_seq_port_info_get_name(port), kernel,
                 (caps & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0,
                 (caps & SND_SEQ_PORT_CAP_SUBS_READ) != 0, snd_seq_port_info_get_read_use(port)});
        }
    }
    return {std::move(ports), {}};
}

std::optional<std::string> silent_through_port(const std::vector<MidiDevice>& devices, int id,
                                               const std::function<SequencerPorts()>& ask) {
    if (id < 0 || static_cast<std::size_t>(id) >= devices.size()) {
        return std::nullopt;
    }
    const MidiDevice& device = devices[static_cast<std::size_t>(id)];
    // The kernel names its through ports so; any other port plays or is listened to, and the
    // sequencer need not be asked (which costs a start-up the parsing of ALSA's configuration).
    if (device.interface != "ALSA" || !device.output || !is_through_name(device.name)) {
        return std::nullopt;
    }
    const SequencerPorts sequencer = ask();
    const SequencerPort* port = sequencer.ports ? port_of_device(*sequencer.ports, id) : nullptr;
    if (port == nullptr || port->name != device.name || !port->writable) {
        // The sequencer cannot say which port this is: only the name is left to go by, and a
        // through port that cannot be asked about is taken to be silent.
        return device_text(device.id, device.name) +
               " looks like ALSA's through port, and the ALSA sequencer cannot be asked who "
               "listens to it (" +
               (sequencer.ports ? "its ports have changed" : sequencer.error) + ")";
    }
    if (!port->kernel_client || port->client != THROUGH_CLIENT || port->listeners > 0) {
        return std::nullopt;
    }
    return device_text(device.id, device.name) + " is ALSA's through port " +
           std::to_string(port->client) + ":" + std::to_string(port->port) +
           " and nothing listens to it";
}

}  // namespace midi
