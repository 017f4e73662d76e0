#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "midi/clock.h"
#include "midi/device_catalogue.h"
#include "midi/input.h"
#include "midi/input_through.h"
#include "midi/shared_output.h"

namespace midi {

// The output and the input in use, and every change of them: choosing another, the built-in
// synthesizer loading in the background, searching for devices again, closing. It alone knows
// the order in which notes are ended, outputs swapped and devices closed, so that nothing is
// left sounding on either side of a change; the window's lists only ask it.
//
// Used on one thread, the window's; outputs and the input report from their own threads through
// the hooks, and the window hands the report back here to learn whether it is still news. Once
// closed, it opens nothing more.
class DeviceSwitch {
public:
    struct Hooks {
        // Ends what the program itself has sounding (playback, keys held) on the output in use.
        std::function<void()> end_program_notes;
        // The instrument's program, for an output opened now.
        std::function<int()> program;
        // Any thread: output `generation` has stopped sounding.
        std::function<void(unsigned generation, const std::string& reason)> output_stopped;
        // Any thread: input `generation` has failed.
        std::function<void(unsigned generation, const std::string& reason)> input_failed;
        // The loading thread: the synthesizer has loaded or failed; take_loaded() takes it.
        std::function<void()> synth_loaded;
        // What the input's messages are stamped by: steady_clock() when none.
        Clock* input_clock = nullptr;
    };

    DeviceSwitch(SharedOutput& player, DeviceCatalogue& devices, InputThrough& through,
                 Hooks hooks);
    // Closes everything, as close() does.
    ~DeviceSwitch();
    DeviceSwitch(const DeviceSwitch&) = delete;
    DeviceSwitch& operator=(const DeviceSwitch&) = delete;

    [[nodiscard]] const DeviceCatalogue& devices() const { return devices_; }

    // ---- the output
    [[nodiscard]] std::optional<std::size_t> output_in_use() const { return output_; }
    // The output in use has stopped sounding: choosing it again opens it anew.
    [[nodiscard]] bool output_stopped() const { return stopped_; }
    // The output the player was given at start-up is entry `index`.
    void started_on(std::size_t index);
    // Opens entry `index` with the instrument's program first and puts it in use. Throws what
    // the catalogue throws; the output in use stays then.
    void open_output(std::size_t index);
    // Puts `next`, entry `index`, in use: the program's notes end on the old output, then the
    // output is swapped while the input waits, the input's notes end on the old one, and the
    // old one closes. Closed at once instead once the switch is closed.
    void put_in_use(std::unique_ptr<Output> next, std::size_t index);
    // A report of output_stopped(): true when it is news, the output in use, not told before.
    [[nodiscard]] bool take_stop_report(unsigned generation);

    // ---- the built-in synthesizer, opened on a long-lived thread of its own
    // Starts loading it with the instrument's program; nothing once closed.
    void load_synth();
    [[nodiscard]] bool loading() const { return load_ != nullptr; }
    // What the loading left, once synth_loaded() has been told: the synthesizer, with the
    // instrument chosen meanwhile, or nothing and `error` set to why. Nothing and no error when
    // loading was abandoned or has not finished.
    [[nodiscard]] std::unique_ptr<Output> take_loaded(std::exception_ptr& error);
    // Leaves the synthesizer loading to close itself once it is ready. Never waits for it.
    void abandon_loading();
    // A synthesizer is still loading on the loading thread, abandoned or not: the program must
    // not run its static destructors under it.
    [[nodiscard]] static bool loading_in_background();
    // Runs `job` on the loading thread, after the loads before it; until it has run, it counts
    // as loading in the background. For opening the synthesizer before there is a switch.
    static void run_on_loading_thread(std::function<void()> job);

    // ---- the input
    [[nodiscard]] std::optional<std::size_t> input_in_use() const { return input_index_; }
    // Closes the input in use, ending what it left sounding, and opens input `index` (or none).
    // Throws OpenError; none is in use then.
    void choose_input(std::optional<std::size_t> index);
    // A report of input_failed(): true when it is news, the input in use, which is closed then.
    [[nodiscard]] bool take_input_failure(unsigned generation);

    // ---- searching for devices again
    // A device that was in use and is gone, or is there and would not open again.
    struct Gone {
        std::string name;
        std::optional<std::string> reason;  // why it would not open, when it is there
    };
    struct SearchOutcome {
        std::optional<std::string> search_failed;  // PortMidi's reason
        std::optional<Gone> output_gone;           // the synthesizer should take its place
        std::optional<Gone> input_gone;
    };
    // Ends every note, closes every device, has the catalogue list the devices anew, and opens
    // again the device output and the input that were in use, each at its place among the
    // devices of its name. The synthesizer in use stays as it is.
    [[nodiscard]] SearchOutcome search_again();

    // ---- closing
    // The input closes, every note ends, a synthesizer still loading is abandoned, the output
    // closes. Nothing opens afterwards. Never waits on an audio server.
    void close();
    [[nodiscard]] bool closed() const { return closed_; }

private:
    struct Load;
    void close_input();
    [[nodiscard]] int program() const { return hooks_.program ? hooks_.program() : 0; }
    void open_input(std::size_t index);

    SharedOutput& player_;
    DeviceCatalogue& devices_;
    InputThrough& through_;
    Hooks hooks_;
    bool closed_ = false;

    std::optional<std::size_t> output_;
    unsigned output_generation_ = 0;  // of the output in use, so that a late report of an old
                                      // one is not taken for it
    bool stopped_ = false;

    std::shared_ptr<Load> load_;
    int program_at_load_ = 0;

    std::unique_ptr<Input> input_;
    std::optional<std::size_t> input_index_;
    unsigned input_generation_ = 0;
};

}  // namespace midi
