/*
 * Lets the user pick the MIDI input that plays through, and keeps the drop-down in step with the
 * input really open. in_use_ is the truth and show_in_use() copies it to the box after each
 * change. Input is handled on the input's own thread, so a failure leaves its reason under a mutex
 * and crosses over by a queued signal. Around a device search, release_for_search() must come
 * first and its result go to after_search().
 */
#include "ui/input_chooser.h"

#include <QLabel>
#include <QVBoxLayout>
#include <iostream>

#include "midi/open_error.h"
#include "ui/output_chooser.h"
#include "ui/startup.h"

namespace ui {

InputChooser::InputChooser(midi::DeviceCatalogue& devices, midi::InputThrough& through,
                           midi::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), devices_(devices), through_(through), dialogs_(dialogs) {
    auto* label = new QLabel(INPUT_LABEL, this);
    input_combo = new QComboBox(this);
    // Device names can be long: the list shows them whole, the box as much as fits.
    input_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    input_combo->setMinimumContentsLength(10);
    label->setBuddy(input_combo);
    input_combo->setAccessibleName(INPUT_LABEL);  // what is shown is its value
    populate();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 16, 0);
    layout->setSpacing(0);
    layout->addWidget(label);
    layout->addWidget(input_combo);

    // activated comes only from the user's choice, so the setCurrentIndex() calls in show_in_use()
    // do not lead back into choose().
    connect(input_combo, &QComboBox::activated, this, [this](int row) {
        if (row == search_row()) {
            // The search entry is not an input, so the box goes back to the one in use before the
            // search is requested.
            show_in_use();
            emit search_requested();
        } else if (row == 0) {
            choose(std::nullopt);
        } else {
            // Row 0 is 「なし」, so row 2 is input 1 of the catalogue.
            choose(static_cast<std::size_t>(row - 1));
        }
    });
    // Queued, so that the handler runs on this object's thread and not inside the input's
    // callback, where it would close the input that is calling it.
    connect(this, &InputChooser::input_failed, this, &InputChooser::on_input_failed,
            Qt::QueuedConnection);
}

InputChooser::~InputChooser() {
    close_input();  // its thread sends to the output and reports to this object
}

void InputChooser::populate() {
    input_combo->clear();
    input_combo->addItem(NO_INPUT);
    for (const midi::DeviceCatalogue::InputEntry& entry : devices_.inputs()) {
        input_combo->addItem(QString::fromStdString(entry.name));
    }
    // The separator takes a row too. With two inputs the rows are 0 for none, 1 and 2 for the
    // inputs, 3 for the separator and 4 for the search, which search_row() finds as the last.
    input_combo->insertSeparator(input_combo->count());
    input_combo->addItem(SEARCH_AGAIN);
    show_in_use();
}

void InputChooser::show_in_use() {
    input_combo->setCurrentIndex(in_use_ ? static_cast<int>(*in_use_) + 1 : 0);
}

void InputChooser::close_input() {
    if (input_) {
        input_->close();  // nothing more comes in
        input_.reset();
    }
    ++generation_;  // a failure it reported is no longer news
    in_use_.reset();
    // Done after the input is closed, so that no new note can start once the sounding ones are
    // ended.
    through_.end_all();
}

void InputChooser::choose(std::optional<std::size_t> index) {
    // Choosing the input already in use leaves it open and its notes sounding, but still emits
    // chosen().
    if (index != in_use_) {
        close_input();
        if (index) {
            const QString name = QString::fromStdString(devices_.inputs().at(*index).name);
            try {
                // The failure callback keeps the generation of this opening by value.
                // close_input() has already raised the number, so it differs from that of the
                // input before.
                input_ = devices_.open_input(
                    *index, [this](const midi::InputMessage& message) { through_.receive(message); },
                    [this, generation = generation_](const std::string& reason) {
                        {
                            // The lock covers only the copy of the reason and is released before
                            // the signal is emitted.
                            const std::lock_guard lock(failure_mutex_);
                            failure_ = reason;
                        }
                        emit input_failed(generation);
                    });
                // Set only once the input is open. If opening throws, in_use_ stays empty from
                // close_input() and the box falls back to 「なし」.
                in_use_ = index;
            } catch (const midi::OpenError& error) {
                std::cerr << "ongaku: " << error.what() << '\n';
                dialogs_.error(MIDI_ERROR_TITLE,
                               QStringLiteral("MIDI入力「%1」を開けませんでした。\n理由: %2")
                                   .arg(name, QString::fromStdString(error.reason())));
            }
        }
    }
    show_in_use();
    emit chosen();
}

void InputChooser::on_input_failed(unsigned generation) {
    // A queued failure can arrive after its input was closed. One sent by generation 4 is dropped
    // once close_input() has made it 5.
    if (generation != generation_ || !in_use_) {
        return;  // an input since closed
    }
    QString reason;
    {
        const std::lock_guard lock(failure_mutex_);
        reason = QString::fromStdString(failure_);
    }
    // Read before close_input() clears in_use_, which gives the row.
    const QString name = input_combo->itemText(static_cast<int>(*in_use_) + 1);
    std::cerr << "ongaku: MIDI input " << name.toStdString() << " failed: "
              << reason.toStdString() << '\n';
    // The input is closed and the box reset before the message, so the window already shows 「なし」
    // while the user reads it.
    close_input();
    show_in_use();
    dialogs_.error(MIDI_ERROR_TITLE,
                   QStringLiteral("MIDI入力「%1」から読めなくなりました。\n理由: %2\n\n"
                                  "入力は「%3」に戻しました。")
                       .arg(name, reason, NO_INPUT));
}

std::optional<std::string> InputChooser::release_for_search() {
    if (!in_use_) {
        return std::nullopt;
    }
    // The name is copied, not the index, because a search can change the order of the devices. It
    // must be taken before close_input() clears in_use_.
    const std::string name = devices_.inputs()[*in_use_].name;
    close_input();
    return name;
}

void InputChooser::after_search(const std::optional<std::string>& input) {
    // After release_for_search() nothing is in use, so the new list starts at 「なし」 and stays there
    // unless the input is found and opens again.
    populate();
    if (!input) {
        return;
    }
    if (const std::optional<std::size_t> index = devices_.index_of_input(*input)) {
        choose(index);
        return;
    }
    std::cerr << "ongaku: MIDI input " << *input << " is gone\n";
    dialogs_.error(MIDI_ERROR_TITLE,
                   QStringLiteral("MIDI入力「%1」が見つかりません。\n\n入力は「%2」にしました。")
                       .arg(QString::fromStdString(*input), NO_INPUT));
}

}  // namespace ui
