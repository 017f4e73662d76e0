/*
 * Lets the user pick the MIDI input from a combo box and keeps the box showing the input in use.
 * Row 0 is no input, row n + 1 is device n, and the search entry comes last. After a choice, a
 * failed opening or a lost input, show_in_use() sets the row from in_use() and not from what was
 * clicked.
 */
#include "ui/devices/input_chooser.h"

#include <QLabel>
#include <QVBoxLayout>
#include <iostream>

#include "midi/open_error.h"
#include "ui/devices/device_lists.h"
#include "ui/devices/startup.h"

namespace ui {

InputChooser::InputChooser(midi::DeviceSwitch& devices, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), devices_(devices), dialogs_(dialogs) {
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

    // activated fires only when the user picks a row, so the setCurrentIndex() in show_in_use()
    // does not choose an input again.
    connect(input_combo, &QComboBox::activated, this, [this](int row) {
        if (row == search_row(input_combo)) {
            // The search entry is no device, so the box returns to the input in use before the
            // search is asked for.
            show_in_use();
            emit search_requested();
        } else if (row == 0) {
            choose(std::nullopt);
        } else {
            choose(static_cast<std::size_t>(row - 1));
        }
    });
}

void InputChooser::populate() {
    QStringList names{NO_INPUT};
    for (const midi::DeviceCatalogue::InputEntry& entry : devices_.devices().inputs()) {
        names << QString::fromStdString(entry.name);
    }
    fill_device_list(input_combo, names);
    // Refilling creates a new search row, which starts enabled; the remembered setting has to be
    // applied again.
    ui::enable_search(input_combo, search_enabled_);
    show_in_use();
}

void InputChooser::enable_search(bool enabled) {
    search_enabled_ = enabled;
    ui::enable_search(input_combo, enabled);
}

void InputChooser::show_in_use() {
    const std::optional<std::size_t> index = in_use();
    input_combo->setCurrentIndex(index ? static_cast<int>(*index) + 1 : 0);
}

void InputChooser::choose(std::optional<std::size_t> index) {
    try {
        devices_.choose_input(index);
    } catch (const midi::OpenError& error) {
        std::cerr << "ongaku: " << error.what() << '\n';
        dialogs_.error(MIDI_ERROR_TITLE,
                       QStringLiteral("MIDI入力「%1」を開けませんでした。\n理由: %2")
                           .arg(input_combo->itemText(static_cast<int>(index.value_or(0)) + 1),
                                QString::fromStdString(error.reason())));
    }
    // Runs after a failure too, so the box does not stay on a device that would not open; chosen()
    // is emitted in both cases.
    show_in_use();
    emit chosen();
}

void InputChooser::on_input_failed(unsigned generation, const QString& reason) {
    // Read before the failure is taken, because the message needs the row of the device that was
    // in use.
    const std::optional<std::size_t> index = in_use();
    if (!index || !devices_.take_input_failure(generation)) {
        return;  // an input since closed
    }
    const QString name = input_combo->itemText(static_cast<int>(*index) + 1);
    std::cerr << "ongaku: MIDI input " << name.toStdString() << " failed: " << reason.toStdString()
              << '\n';
    // The box is corrected before the dialog appears, so it already agrees with the message.
    show_in_use();
    dialogs_.error(MIDI_ERROR_TITLE,
                   QStringLiteral("MIDI入力「%1」から読めなくなりました。\n理由: %2\n\n"
                                  "入力は「%3」に戻しました。")
                       .arg(name, reason, NO_INPUT));
}

}  // namespace ui
