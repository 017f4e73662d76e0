/*
 * Lets the user pick the MIDI output and swaps the one held by player_. A device opens at once
 * through open_now(); the synthesizer goes through wait_for_synth(), then load_synth() on the
 * loader, then on_synth_loaded() back on the event loop. Either way a successful opening ends in
 * put_in_use(). Rows of the drop-down double as indices into outputs_.entries(), so populate()
 * must follow a change of that list. Around a search, release_for_search() gives the name that
 * after_search() needs to find the device again.
 */
#include "ui/output_chooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <iostream>

#include "ui/startup.h"

namespace ui {

OutputChooser::OutputChooser(midi::SharedOutput& player, midi::DeviceCatalogue& outputs,
                             midi::Dialogs& dialogs, Hooks hooks, QWidget* parent)
    : QWidget(parent),
      player_(player),
      outputs_(outputs),
      dialogs_(dialogs),
      hooks_(std::move(hooks)) {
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

    // Qt emits activated for the user's choice alone, so setCurrentIndex() in show_in_use() does
    // not come back here. The search row is no output, hence the selection is put back before the
    // search is asked for.
    connect(output_combo, &QComboBox::activated, this, [this](int row) {
        if (row == search_row()) {
            show_in_use();
            emit search_requested();
        } else {
            choose(static_cast<std::size_t>(row));
        }
    });
    connect(this, &OutputChooser::synth_loaded, this, &OutputChooser::on_synth_loaded,
            Qt::QueuedConnection);
    connect(this, &OutputChooser::output_stopped, this, &OutputChooser::on_output_stopped,
            Qt::QueuedConnection);
}

OutputChooser::~OutputChooser() {
    abandon_loading();  // the loader writes into this object until it ends
    player_.watch({});  // nor may the output in use report to it any more
}

// Waits before touching loaded_, which the loader's job writes. Clearing load_posted_ makes a
// notice still queued do nothing, and clearing loading_ stops a load_synth() still to come from
// the timer. A synthesizer that loaded but was never put in use is closed here.
void OutputChooser::abandon_loading() {
    loader_.wait();
    load_posted_ = false;
    loading_ = false;
    if (loaded_) {
        loaded_->close();
        loaded_.reset();
    }
}

// Outputs come first, in the order of entries(), to keep row and index equal. With three entries,
// rows 0 to 2 are outputs, 3 is the separator and 4 the search.
void OutputChooser::populate() {
    output_combo->clear();
    for (const midi::DeviceCatalogue::Entry& entry : outputs_.entries()) {
        output_combo->addItem(entry.device ? QString::fromStdString(entry.name) : BUILT_IN_SYNTH);
    }
    output_combo->insertSeparator(output_combo->count());
    output_combo->addItem(SEARCH_AGAIN);
    show_in_use();
}

// Takes a device out of the player before closing it and returns its name, since its index may not
// hold after the search. The synthesizer stays in use, and gives nothing to reopen.
std::optional<std::string> OutputChooser::release_for_search() {
    if (!in_use_ || *in_use_ == outputs_.synth_index()) {
        return std::nullopt;
    }
    const std::string name = outputs_.entries()[*in_use_].name;
    const std::unique_ptr<midi::Output> device = player_.replace(nullptr);
    if (device) {
        device->close();
    }
    in_use_.reset();
    return name;
}

void OutputChooser::after_search(const std::optional<std::string>& device) {
    const bool synth_in_use = in_use_.has_value();  // the only output kept through a search
    // The synthesizer's index is read anew because the list may have grown or shrunk.
    in_use_ = synth_in_use ? std::optional(outputs_.synth_index()) : std::nullopt;
    populate();
    if (!device) {
        return;
    }
    if (const std::optional<std::size_t> index = outputs_.index_of_output(*device);
        index && open_now(*index)) {
        show_in_use();
        return;
    }
    std::cerr << "ongaku: " << *device << " is gone; the built-in synthesizer takes its place\n";
    dialogs_.error(MIDI_ERROR_TITLE,
                   QStringLiteral("MIDI出力「%1」が見つかりません。\n\n"
                                  "代わりに%2を使います。")
                       .arg(QString::fromStdString(*device), BUILT_IN_SYNTH));
    // Must come before load_synth(), which returns at once unless loading_ is set.
    wait_for_synth();
    load_synth();
}

void OutputChooser::set_in_use(std::size_t index) {
    in_use_ = index;
    show_in_use();
}

void OutputChooser::start_on_synth(std::size_t fallback, std::string why) {
    fallback_ = fallback;
    why_ = std::move(why);
    wait_for_synth();
    // FluidSynth and its libraries load once the window is up, not while it opens.
    QTimer::singleShot(0, this, &OutputChooser::load_synth);
}

// Choosing the output already in use does nothing to it unless it has stopped, when the same
// choice opens it again. `chosen` is emitted in every case; for the synthesizer it comes here as
// loading begins and again from on_synth_loaded().
void OutputChooser::choose(std::size_t index) {
    if (!loading() && (index != in_use_ || stopped_) && index < outputs_.entries().size()) {
        hooks_.end_sounds();
        if (index == outputs_.synth_index()) {
            wait_for_synth();
            load_synth();
        } else {
            open_now(index);
        }
    }
    // After a failed opening the box still shows the row picked, so it is turned back to the
    // output in use.
    show_in_use();
    emit chosen();
}

void OutputChooser::wait_for_synth() {
    // One switch at a time: the drop-down waits for the synthesizer.
    loading_ = true;
    output_combo->setEnabled(false);
    setCursor(Qt::BusyCursor);
    show_in_use();
}

void OutputChooser::load_synth() {
    if (!loading_) {
        return;  // abandoned before it began: the window closed
    }
    // Kept to compare when loading ends; the job gets its own copy, so the hook is called on the
    // event loop and not by the loader.
    program_at_load_ = hooks_.program();
    load_posted_ = true;
    loader_.post([this, program = program_at_load_] {
        // Failures are stored for on_synth_loaded() to tell, as the boxes belong to the event
        // loop. Other exceptions are wrapped so that one type carries them all.
        try {
            loaded_ = outputs_.open(outputs_.synth_index(), program);
        } catch (const midi::SynthError& error) {
            load_error_ = error;
        } catch (const std::exception& error) {
            load_error_.emplace(midi::SynthError::Kind::synthesizer, error.what());
        }
        emit synth_loaded();
    });
}

void OutputChooser::on_synth_loaded() {
    if (!load_posted_) {
        return;  // abandoned
    }
    // The signal is emitted from inside the job; waiting for its end comes before reading loaded_
    // and load_error_.
    loader_.wait();
    load_posted_ = false;
    loading_ = false;
    output_combo->setEnabled(true);
    unsetCursor();
    std::unique_ptr<midi::Output> synth = std::move(loaded_);
    const std::optional<midi::SynthError> error = std::exchange(load_error_, std::nullopt);
    // Taken out together with why_, so the fallback given at the start serves one load: a later
    // failure keeps the output in use instead.
    const std::optional<std::size_t> fallback = std::exchange(fallback_, std::nullopt);
    const std::string why = std::exchange(why_, {});

    if (synth) {
        if (!why.empty()) {
            std::cerr << "ongaku: sound goes to the built-in synthesizer: " << why << '\n';
        }
        // Notes may have begun on the old output during the load, and must end there before it is
        // replaced.
        hooks_.end_sounds();
        // The instrument may have been changed while the synthesizer loaded.
        if (const int program = hooks_.program(); program != program_at_load_) {
            synth->set_instrument(program);
        }
        put_in_use(std::move(synth), outputs_.synth_index());
    } else if (fallback) {
        const midi::DeviceCatalogue::Entry& device = outputs_.entries()[*fallback];
        std::cerr << "ongaku: sound goes to "
                  << midi::device_text(device.device.value_or(0), device.name)
                  << ": the built-in synthesizer cannot play (" << error->what() << "), though "
                  << why << '\n';
        // If the fallback fails too, open_now() has already told the user, and the box about the
        // silent device is left out.
        if (open_now(*fallback)) {
            show_in_use();
            tell_silent(*fallback, synth_problem(*error));
        }
    } else {
        std::cerr << "ongaku: the built-in synthesizer cannot play: " << error->what() << '\n';
        dialogs_.error(
            MIDI_ERROR_TITLE,
            QStringLiteral("%1を使えません。\n\n%2").arg(BUILT_IN_SYNTH, synth_problem(*error)) +
                still_in_use());
    }
    show_in_use();
    emit chosen();
}

void OutputChooser::tell_silent(std::size_t index, const QString& problem) {
    offer_outputs(silent_device_text(output_combo->itemText(static_cast<int>(index)), problem));
}

void OutputChooser::offer_outputs(const QString& text) {
    if (dialogs_.choose(MIDI_ERROR_TITLE, text, {CHOOSE_OUTPUT, CLOSE_BOX}) == 0) {
        output_combo->setFocus(Qt::OtherFocusReason);
        output_combo->showPopup();
    }
}

// The new output is opened before put_in_use() touches the old one. If opening throws, player_ and
// in_use_ are unchanged, which is what still_in_use() tells the user.
bool OutputChooser::open_now(std::size_t index) {
    const QString name = output_combo->itemText(static_cast<int>(index));
    QString problem;
    try {
        put_in_use(outputs_.open(index, hooks_.program()), index);
        return true;
    } catch (const midi::OpenError& error) {
        std::cerr << "ongaku: " << error.what() << '\n';
        problem = QStringLiteral("理由: %1").arg(QString::fromStdString(error.reason()));
    } catch (const midi::SynthError& error) {
        std::cerr << "ongaku: " << error.what() << '\n';
        problem = synth_problem(error);
    }
    dialogs_.error(MIDI_ERROR_TITLE,
                   QStringLiteral("MIDI出力「%1」を開けませんでした。\n%2").arg(name, problem) +
                       still_in_use());
    return false;
}

QString OutputChooser::still_in_use() const {
    if (!in_use_) {
        return {};
    }
    return QStringLiteral("\n\n引き続き「%1」を使います。")
        .arg(output_combo->itemText(static_cast<int>(*in_use_)));
}

void OutputChooser::put_in_use(std::unique_ptr<midi::Output> next, std::size_t index) {
    // Each output reports under its own number. With output 3 in use, a late report from output 2
    // is dropped in on_output_stopped(). The watch is set before the player gets the output, so an
    // early stop is reported too.
    next->watch([this, generation = ++generation_](const std::string& reason) {
        {
            const std::lock_guard lock(stopped_mutex_);
            stopped_reason_ = reason;
        }
        emit output_stopped(generation);
    });
    const std::unique_ptr<midi::Output> old = player_.replace(std::move(next));
    if (old) {
        old->close();
    }
    in_use_ = index;
    stopped_ = false;
}

void OutputChooser::on_output_stopped(unsigned generation) {
    if (generation != generation_ || stopped_ || !in_use_) {
        return;  // an output no longer in use, or one already reported
    }
    QString reason;
    {
        const std::lock_guard lock(stopped_mutex_);
        reason = QString::fromStdString(stopped_reason_);
    }
    // Makes further reports from this output be ignored and lets choose() accept the same row
    // again; put_in_use() clears it.
    stopped_ = true;
    const QString name = output_combo->itemText(static_cast<int>(*in_use_));
    std::cerr << "ongaku: " << name.toStdString() << " stopped sounding: " << reason.toStdString()
              << '\n';
    offer_outputs(
        QStringLiteral("「%1」の音が止まりました。\n理由: %2\n\n"
                       "音声サーバー（PulseAudio や PipeWire）が止まったのかもしれません。"
                       "右上の「MIDI出力:」で別の出力を選ぶか、音声サーバーが動いてから"
                       "「%1」をもう一度選んでください。")
            .arg(name, reason));
}

void OutputChooser::show_in_use() {
    // While loading, the synthesizer is shown although in_use_ still names the old output. With
    // nothing in use, -1 leaves the box without a selection.
    const std::optional<std::size_t> shown = loading() ? outputs_.synth_index() : in_use_;
    output_combo->setCurrentIndex(shown ? static_cast<int>(*shown) : -1);
}

}  // namespace ui
