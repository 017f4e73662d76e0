/*
 * Turns picks in the drop-down into switches of the MIDI output, and puts the drop-down back in
 * line with the device switch afterwards. A row number doubles as the index of a catalogue entry.
 * An ordinary output is opened on the spot by open_now(), while the synthesizer takes two steps:
 * load_synth() starts the load and on_synth_loaded() collects the result. Between the two,
 * loading() holds and choose() turns other picks away. At start-up, start_on_synth() enters the
 * same path with a fallback to open if the load fails.
 */
#include "ui/devices/output_chooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <iostream>

#include "midi/open_error.h"
#include "ui/devices/device_lists.h"
#include "ui/devices/startup.h"

namespace ui {

OutputChooser::OutputChooser(midi::DeviceSwitch& devices, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), devices_(devices), dialogs_(dialogs) {
    auto* label = new QLabel(OUTPUT_LABEL, this);
    output_combo = new QComboBox(this);
    populate();
    output_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label->setBuddy(output_combo);
    output_combo->setAccessibleName(OUTPUT_LABEL);  // what is shown is its value

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 2, 0);
    layout->setSpacing(4);
    layout->addWidget(label);
    layout->addWidget(output_combo);

    // `activated` comes only from the user's picks, so setCurrentIndex() in show_in_use() does not
    // loop back here. It also comes when the current row is picked again, which lets a stopped
    // output be reopened.
    connect(output_combo, &QComboBox::activated, this, [this](int row) {
        if (row == search_row(output_combo)) {
            show_in_use();
            emit search_requested();
        } else {
            choose(static_cast<std::size_t>(row));
        }
    });
}

// Names go in catalogue order because the other methods use rows as entry indexes; an entry
// without a device is the synthesizer.
void OutputChooser::populate() {
    QStringList names;
    for (const midi::DeviceCatalogue::Entry& entry : devices_.devices().entries()) {
        names << (entry.device ? QString::fromStdString(entry.name) : BUILT_IN_SYNTH);
    }
    fill_device_list(output_combo, names);
    show_in_use();
}

void OutputChooser::set_in_use(std::size_t index) {
    devices_.started_on(index);
    show_in_use();
}

void OutputChooser::start_on_synth(std::size_t fallback, std::string why) {
    fallback_ = fallback;
    why_ = std::move(why);
    // Makes loading() true before the switch has begun to load, so that choose() refuses picks and
    // show_in_use() already shows the synthesizer.
    starting_ = true;
    output_combo->setEnabled(false);
    show_in_use();
    // FluidSynth and its libraries load once the window is up, not while it opens.
    QTimer::singleShot(0, this, &OutputChooser::load_synth);
}

// Picking the output in use does nothing unless it has stopped: with entry 2 playing, choose(2)
// only refreshes the list. `chosen` is emitted even for a refused pick, and for the synthesizer it
// comes again when the load ends.
void OutputChooser::choose(std::size_t index) {
    if (!loading() && !devices_.closed() && (index != in_use() || devices_.output_stopped()) &&
        index < devices_.devices().entries().size()) {
        if (index == devices_.devices().synth_index()) {
            load_synth();
        } else {
            open_now(index);
        }
    }
    show_in_use();
    emit chosen();
}

void OutputChooser::load_synth() {
    // Cleared first so that loading() below reflects the switch alone; left set, the check for a
    // load that did not begin could not succeed.
    starting_ = false;
    devices_.load_synth();
    if (!loading()) {
        return;  // the window has closed
    }
    // One switch at a time: the drop-down waits for the synthesizer.
    output_combo->setEnabled(false);
    setCursor(Qt::BusyCursor);
    show_in_use();
    emit loading_changed(true);
}

void OutputChooser::on_synth_loaded() {
    std::exception_ptr failure;
    std::unique_ptr<midi::Output> synth = devices_.take_loaded(failure);
    if (!synth && !failure) {
        return;  // abandoned, or a report of a load since taken
    }
    output_combo->setEnabled(true);
    unsetCursor();
    emit loading_changed(false);
    // Taking both values out limits them to the first load: a later one that fails gets the error
    // box instead of opening the start-up fallback.
    const std::optional<std::size_t> fallback = std::exchange(fallback_, std::nullopt);
    const std::string why = std::exchange(why_, {});

    if (synth) {
        if (!why.empty()) {
            std::cerr << "ongaku: sound goes to the built-in synthesizer: " << why << '\n';
        }
        devices_.put_in_use(std::move(synth), devices_.devices().synth_index());
    } else {
        audio::SynthError error(audio::SynthError::Kind::synthesizer, "");
        try {
            std::rethrow_exception(failure);
        } catch (const audio::SynthError& synth_error) {
            error = synth_error;
        } catch (const std::exception& other) {
            error = audio::SynthError(audio::SynthError::Kind::synthesizer, other.what());
        }
        if (fallback) {
            const midi::DeviceCatalogue::Entry& device = devices_.devices().entries()[*fallback];
            std::cerr << "ongaku: sound goes to "
                      << midi::device_text(device.device.value_or(0), device.name)
                      << ": the built-in synthesizer cannot play (" << error.what() << "), though "
                      << why << '\n';
            // The list is updated before tell_silent() because its box is modal and the drop-down
            // stays visible behind it. If the fallback fails too, open_now() has already told the
            // user.
            if (open_now(*fallback)) {
                show_in_use();
                tell_silent(*fallback, synth_problem(error));
            }
        } else {
            std::cerr << "ongaku: the built-in synthesizer cannot play: " << error.what() << '\n';
            dialogs_.error(
                MIDI_ERROR_TITLE,
                QStringLiteral("%1を使えません。\n\n%2").arg(BUILT_IN_SYNTH, synth_problem(error)) +
                    still_in_use());
        }
    }
    show_in_use();
    emit chosen();
}

void OutputChooser::tell_silent(std::size_t index, const QString& problem) {
    offer_outputs(silent_device_text(output_combo->itemText(static_cast<int>(index)), problem));
}

void OutputChooser::offer_outputs(const QString& text) {
    // Only the first button gives 0; closing the box gives -1. closed() is asked after the box
    // returns, since the window may have closed while it was up.
    if (dialogs_.choose(MIDI_ERROR_TITLE, text, {CHOOSE_OUTPUT, CLOSE_BOX}) == 0 &&
        !devices_.closed()) {
        output_combo->setFocus(Qt::OtherFocusReason);
        output_combo->showPopup();
    }
}

// Stderr gets the full error and the box only its reason. Exceptions of other types pass through
// to the caller.
bool OutputChooser::open_now(std::size_t index) {
    const QString name = output_combo->itemText(static_cast<int>(index));
    QString problem;
    try {
        devices_.open_output(index);
        return true;
    } catch (const midi::OpenError& error) {
        std::cerr << "ongaku: " << error.what() << '\n';
        problem = QStringLiteral("理由: %1").arg(QString::fromStdString(error.reason()));
    } catch (const audio::SynthError& error) {
        std::cerr << "ongaku: " << error.what() << '\n';
        problem = synth_problem(error);
    }
    dialogs_.error(MIDI_ERROR_TITLE,
                   QStringLiteral("MIDI出力「%1」を開けませんでした。\n%2").arg(name, problem) +
                       still_in_use());
    return false;
}

// Empty when no output is in use, so callers can append it to their message unconditionally.
QString OutputChooser::still_in_use() const {
    const std::optional<std::size_t> index = in_use();
    if (!index) {
        return {};
    }
    return QStringLiteral("\n\n引き続き「%1」を使います。")
        .arg(output_combo->itemText(static_cast<int>(*index)));
}

void OutputChooser::on_output_stopped(unsigned generation, const QString& reason) {
    if (!devices_.take_stop_report(generation)) {
        return;  // an output no longer in use, or one already reported
    }
    const QString name = output_combo->itemText(static_cast<int>(*in_use()));
    std::cerr << "ongaku: " << name.toStdString() << " stopped sounding: " << reason.toStdString()
              << '\n';
    // Both texts go in through one arg() call, so a "%2" inside a device name is not taken for a
    // placeholder.
    offer_outputs(
        QStringLiteral("「%1」の音が止まりました。\n理由: %2\n\n"
                       "音声サーバー（PulseAudio や PipeWire）が止まったのかもしれません。"
                       "右上の「MIDI出力:」で別の出力を選ぶか、音声サーバーが動いてから"
                       "「%1」をもう一度選んでください。")
            .arg(name, reason));
}

// During a load the synthesizer's row is shown although the previous output may still be in use;
// -1 leaves no row selected.
void OutputChooser::show_in_use() {
    const std::optional<std::size_t> shown =
        loading() ? devices_.devices().synth_index() : in_use();
    output_combo->setCurrentIndex(shown ? static_cast<int>(*shown) : -1);
}

}  // namespace ui
