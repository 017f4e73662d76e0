#include "ui/scroll_page.h"

#include <QEvent>
#include <QScrollBar>

namespace ui {

ScrollPage::ScrollPage(QWidget* page, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // A click on what takes no focus of its own (the palette) leaves the focus where it was,
    // inside the page, where the page's shortcuts work; the page itself never takes it.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setParent(this);
    setWidget(page);
    page->installEventFilter(this);
}

void ScrollPage::fit() {
    QWidget* page = widget();
    if (page == nullptr || !page->hasHeightForWidth()) {
        return;
    }
    // The width the page will have: the scroll bar takes its share only when it must show.
    const int full = width();
    int needed = page->heightForWidth(full);
    if (needed > height()) {
        needed = page->heightForWidth(full - verticalScrollBar()->sizeHint().width());
    }
    if (page->minimumHeight() != needed) {
        page->setMinimumHeight(needed);
    }
}

void ScrollPage::resizeEvent(QResizeEvent* event) {
    fit();
    QScrollArea::resizeEvent(event);
}

bool ScrollPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fit();
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace ui
