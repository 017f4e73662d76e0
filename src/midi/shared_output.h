#pragma once

#include <memory>
#include <mutex>

#include "midi/output.h"

namespace midi {

// The one output that the keyboard, playback and the window all send to. It forwards each
// message to the output in use, one call at a time whichever thread makes it (PortMidi streams
// and the synthesizer must never be written from two threads at once), and lets the event loop
// put another output in use. With none in use, messages go nowhere.
class SharedOutput final : public Output {
public:
    explicit SharedOutput(std::unique_ptr<Output> in_use = nullptr);

    void set_instrument(int program) override;
    void note_on(int note, int velocity) override;
    void note_off(int note, int velocity) override;
    void channel_note_on(int channel, int note, int velocity) override;
    void channel_note_off(int channel, int note, int velocity) override;
    void channel_set_instrument(int channel, int program) override;
    void control_change(int controller, int value) override;
    void pitch_bend(int value) override;
    // Closes the output in use; nothing is sent after it.
    void close() override;
    // Watches the output in use.
    void watch(FailureHandler on_failure) override;

    // Puts `next` in use and hands back the output that was, still open, for the caller to
    // end its notes and close.
    [[nodiscard]] std::unique_ptr<Output> replace(std::unique_ptr<Output> next);

private:
    template <typename Send>
    void forward(Send send);

    std::mutex mutex_;
    std::unique_ptr<Output> in_use_;
};

}  // namespace midi
