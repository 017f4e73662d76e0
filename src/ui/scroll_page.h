#pragma once

#include <QScrollArea>

namespace ui {

// A page that scrolls up and down when its contents need more height than the window gives it,
// and otherwise fills it. Contents whose height depends on their width (lines that wrap) are
// given the height they need at the width they have, which QScrollArea alone does not do.
class ScrollPage : public QScrollArea {
    Q_OBJECT

public:
    ScrollPage(QWidget* page, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
};

}  // namespace ui
