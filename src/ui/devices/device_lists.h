#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace ui {

// The last entry of both lists of devices: PortMidi lists the devices plugged in since it
// started only when asked to look again.
inline const QString SEARCH_AGAIN = QStringLiteral("MIDIデバイスを再検索");

// Fills a list of devices: the entries, a separator, and the entry that searches again.
void fill_device_list(QComboBox* list, const QStringList& entries);
// The row of the entry that searches again.
[[nodiscard]] inline int search_row(const QComboBox* list) {
    return list->count() - 1;
}
// Whether the entry that searches again can be chosen.
void enable_search(QComboBox* list, bool enabled);

}  // namespace ui
