/*
 * Fills a device combo box so that its last row searches again, and enables or disables that row.
 */
#include "ui/devices/device_lists.h"

#include <QStandardItemModel>

namespace ui {

void fill_device_list(QComboBox* list, const QStringList& entries) {
    list->clear();
    list->addItems(entries);
    // Added after the entries, so device rows keep their positions and search_row() stays the
    // last.
    list->insertSeparator(list->count());
    list->addItem(SEARCH_AGAIN);
}

void enable_search(QComboBox* list, bool enabled) {
    if (auto* model = qobject_cast<QStandardItemModel*>(list->model())) {
        if (QStandardItem* item = model->item(search_row(list))) {
            item->setEnabled(enabled);
        }
    }
}

}  // namespace ui
