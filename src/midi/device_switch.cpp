#include "midi/device_switch.h"

#include <stdexcept>

#include "midi/open_error.h"
#include "midi/worker.h"

namespace midi {
namespace {

// The synthesizer loads on one long-lived thread (see Worker), made once and never joined: a
// load held up by an audio server that does not answer must hold up neither closing nor the end
// of the program.
Worker& synth_loader() {
    static Worker* const loader = new Worker;
    return *loader;
}

}  // namespace

// What a load hands back, shared between the loading thread and the switch, which may have
// abandoned it (and gone) by the time it is ready.
struct DeviceSwitch::Load {
    std::mutex mutex;
    bool abandoned = false;
    bool done = false;
    std::unique_ptr<Output> synth;
    std::exception_ptr error;
};

DeviceSwitch::DeviceSwitch(SharedOutput& player, DeviceCatalogue& devices, InputThrough& through,
                           Hooks hooks)
    : player_(player), devices_(devices), through_(through), hooks_(std::move(hooks)) {}

DeviceSwitch::~DeviceSwitch() {
    close();
}

void DeviceSwitch::started_on(std::size_t index) {
    output_ = index;
    stopped_ = false;
    player_.watch([hook = hooks_.output_stopped,
                   generation = ++output_generation_](const std::string& reason) {
        if (hook) {
            hook(generation, reason);
        }
    });
}

void DeviceSwitch::open_output(std::size_t index) {
    if (closed_) {
        return;
    }
    put_in_use(devices_.open(index, program()), index);
}

void DeviceSwitch::put_in_use(std::unique_ptr<Output> next, std::size_t index) {
    if (closed_) {
        next->close();
        return;
    }
    next->watch([hook = hooks_.output_stopped,
                 generation = ++output_generation_](const std::string& reason) {
        if (hook) {
            hook(generation, reason);
        }
    });
    // The program's own notes end first, on the window's thread where nothing else can start
    // one; the input's, which its thread may be playing meanwhile, end as the outputs swap.
    if (hooks_.end_program_notes) {
        hooks_.end_program_notes();
    }
    if (const std::unique_ptr<Output> old = through_.switch_output(std::move(next), program())) {
        old->close();
    }
    output_ = index;
    stopped_ = false;
}

bool DeviceSwitch::take_stop_report(unsigned generation) {
    if (generation != output_generation_ || stopped_ || !output_) {
        return false;
    }
    stopped_ = true;
    return true;
}

void DeviceSwitch::load_synth() {
    if (closed_ || load_) {
        return;
    }
    program_at_load_ = program();
    load_ = std::make_shared<Load>();
    synth_loader().post([load = load_, open = devices_.synth_opener(), program = program_at_load_,
                         told = hooks_.synth_loaded] {
        std::unique_ptr<Output> synth;
        std::exception_ptr error;
        try {
            synth = open(program);
        } catch (...) {
            error = std::current_exception();
        }
        // Under the lock, so that once abandoned, nobody is told anything.
        const std::lock_guard lock(load->mutex);
        if (load->abandoned) {
            if (synth) {
                synth->close();
            }
            return;
        }
        load->synth = std::move(synth);
        load->error = error;
        load->done = true;
        if (told) {
            told();
        }
    });
}

std::unique_ptr<Output> DeviceSwitch::take_loaded(std::exception_ptr& error) {
    if (!load_) {
        return nullptr;
    }
    std::unique_ptr<Output> synth;
    {
        const std::lock_guard lock(load_->mutex);
        if (!load_->done) {
            return nullptr;
        }
        synth = std::move(load_->synth);
        error = load_->error;
    }
    load_.reset();
    // The instrument may have been changed while the synthesizer loaded.
    if (synth && program() != program_at_load_) {
        synth->set_instrument(program());
    }
    if (!synth && !error) {
        error = std::make_exception_ptr(std::runtime_error("the synthesizer did not open"));
    }
    return synth;
}

void DeviceSwitch::abandon_loading() {
    if (!load_) {
        return;
    }
    {
        const std::lock_guard lock(load_->mutex);
        load_->abandoned = true;
        if (load_->synth) {
            load_->synth->close();  // ready, and not taken
            load_->synth.reset();
        }
    }
    load_.reset();
}

bool DeviceSwitch::loading_in_background() {
    return synth_loader().busy();
}

void DeviceSwitch::run_on_loading_thread(std::function<void()> job) {
    synth_loader().post(std::move(job));
}

void DeviceSwitch::choose_input(std::optional<std::size_t> index) {
    if (index == input_index_) {
        return;
    }
    close_input();
    if (index && !closed_) {
        open_input(*index);
    }
}

void DeviceSwitch::open_input(std::size_t index) {
    const unsigned generation = ++input_generation_;
    input_ = devices_.open_input(
        index, {.on_message = [this](const InputMessage& message) { through_.receive(message); },
                .on_lost = [this] { through_.lost(); },
                .on_failure =
                    [hook = hooks_.input_failed, generation](const std::string& reason) {
                        if (hook) {
                            hook(generation, reason);
                        }
                    },
                .clock = hooks_.input_clock});
    input_index_ = index;
}

void DeviceSwitch::close_input() {
    if (input_) {
        input_->close();  // nothing more comes in
        input_.reset();
    }
    ++input_generation_;  // a failure it reported is no longer news
    input_index_.reset();
    through_.end_all(program());
}

bool DeviceSwitch::take_input_failure(unsigned generation) {
    if (generation != input_generation_ || !input_) {
        return false;
    }
    close_input();
    return true;
}

DeviceSwitch::SearchOutcome DeviceSwitch::search_again() {
    SearchOutcome outcome;
    if (closed_ || loading()) {
        return outcome;  // one change of output at a time
    }
    // Every stream closes before PortMidi is terminated, each after what it sounds has ended.
    if (hooks_.end_program_notes) {
        hooks_.end_program_notes();
    }
    const std::optional<DeviceCatalogue::Place> input =
        input_index_ ? devices_.input_place(*input_index_) : std::nullopt;
    close_input();
    const std::optional<DeviceCatalogue::Place> output =
        output_ ? devices_.output_place(*output_) : std::nullopt;  // nothing for the synthesizer
    if (output) {
        if (const std::unique_ptr<Output> old = through_.switch_output(nullptr, program())) {
            old->close();
        }
        output_.reset();
    }

    try {
        devices_.search_again();
    } catch (const OpenError& error) {
        outcome.search_failed = error.reason();
    }
    if (output_) {
        output_ = devices_.synth_index();  // still in use, wherever the list now puts it
    }

    // Each opened at its place now; the place is checked to hold a device of that name, so that
    // a list that has changed under it opens nothing else.
    const auto reopen = [](const DeviceCatalogue::Place& place, std::optional<std::size_t> index,
                           const std::string* name_there, const auto& open) -> std::optional<Gone> {
        if (!index || name_there == nullptr || *name_there != place.name) {
            return Gone{place.name, std::nullopt};
        }
        try {
            open(*index);
            return std::nullopt;
        } catch (const OpenError& error) {
            return Gone{place.name, error.reason()};
        }
    };
    if (output) {
        const std::optional<std::size_t> index = devices_.index_of_output(*output);
        const auto& entries = devices_.entries();
        outcome.output_gone = reopen(*output, index,
                                     index && *index < entries.size() && entries[*index].device
                                         ? &entries[*index].name
                                         : nullptr,
                                     [this](std::size_t at) { open_output(at); });
    }
    if (input) {
        const std::optional<std::size_t> index = devices_.index_of_input(*input);
        const auto& inputs = devices_.inputs();
        outcome.input_gone =
            reopen(*input, index, index && *index < inputs.size() ? &inputs[*index].name : nullptr,
                   [this](std::size_t at) { open_input(at); });
    }
    return outcome;
}

void DeviceSwitch::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // Nothing more comes in, and a note still sounding would sound on after the program has gone.
    close_input();
    if (hooks_.end_program_notes) {
        hooks_.end_program_notes();
    }
    abandon_loading();  // nothing may take over from the output closed here
    player_.close();
    output_.reset();
}

}  // namespace midi
