/*
 * Names cadences under a numerals line, taking each position from where that line draws its items.
 * set_cadences() stores them and builds the screen reader's texts, and the number of rows the
 * numerals wrap into, kept in rows_shown_, sets the height sizeHint() asks for. The numerals need
 * their text and accessible name first, since set_cadences() reads both.
 */
#include "ui/chords/cadence_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {

CadenceLine::CadenceLine(const ArrowLine* numerals, QWidget* parent)
    : QWidget(parent), numerals_(numerals) {
    // The height comes from sizeHint() alone, so a new row count takes effect through
    // updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CadenceLine::set_cadences(std::vector<Named> cadences) {
    if (cadences == cadences_ && rows_shown_ == static_cast<int>(rows().size())) {
        return;
    }
    cadences_ = std::move(cadences);
    // Read out as shown, and with the chords each lies under ("V → I: 完全終止").
    const QStringList numerals = numerals_->accessibleName().split(ARROW);
    QStringList names;
    QStringList under;
    for (const Named& cadence : cadences_) {
        names << cadence.name;
        // A cadence on the last numeral leads round to the first: of 4 numerals, first = 3 gives
        // next = 0.
        const int next = cadence.first + 1 < numerals.size() ? cadence.first + 1 : 0;
        under << QStringLiteral("%1 → %2: %3")
                     .arg(numerals.value(cadence.first), numerals.value(next), cadence.name);
    }
    setAccessibleName(names.join(QStringLiteral("、")));
    setAccessibleDescription(under.join(QStringLiteral("、")));
    const int rows_now = cadences_.empty() ? 0 : static_cast<int>(rows().size());
    if (rows_now != rows_shown_) {
        rows_shown_ = rows_now;
        updateGeometry();
    }
    update();
}

std::vector<qreal> CadenceLine::rows() const {
    std::vector<qreal> tops;
    for (int i = 0; i < numerals_->item_count(); ++i) {
        const qreal top = numerals_->item_rect(i).top();
        // Tops are compared exactly, so items count as one row only where their tops are
        // identical.
        if (std::ranges::find(tops, top) == tops.end()) {
            tops.push_back(top);
        }
    }
    std::ranges::sort(tops);
    return tops;
}

QSize CadenceLine::sizeHint() const {
    // Rounded up for each row, so the unrounded steps in paintEvent() fit: at 17.2 pixels, two
    // rows ask for 36 and use 34.4.
    const auto height = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
    return {0, rows_shown_ * height};
}

void CadenceLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The numerals above may wrap differently at a new width.
    const int rows_now = cadences_.empty() ? 0 : static_cast<int>(rows().size());
    if (rows_now != rows_shown_) {
        rows_shown_ = rows_now;
        updateGeometry();
    }
}

void CadenceLine::paintEvent(QPaintEvent*) {
    if (cadences_.empty()) {
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(font());
    const std::vector<qreal> tops = rows();
    // Item positions are in the numerals' coordinates; going through the window turns them into
    // this widget's.
    const QPoint offset = numerals_->mapTo(window(), QPoint()) - mapTo(window(), QPoint());
    for (const Named& cadence : cadences_) {
        const QRectF first = numerals_->item_rect(cadence.first);
        // Across a loop's repeat, the chord after the last is the first: under the last alone.
        const bool wraps = cadence.first + 1 >= numerals_->item_count();
        const QRectF second = wraps ? first : numerals_->item_rect(cadence.first + 1);
        // Under both where they share a row, else under the second.
        const bool together = first.top() == second.top();
        // Numerals at 10 to 40 and 60 to 100 in one row give 55, the middle of their whole span.
        const qreal centre = together ? (first.left() + second.right()) / 2 : second.center().x();
        const auto row = static_cast<qreal>(std::ranges::find(tops, second.top()) - tops.begin());
        const qreal width = metrics.horizontalAdvance(cadence.name);
        painter.drawText(QRectF(centre + offset.x() - width / 2, row * metrics.height(), width,
                                metrics.height()),
                         Qt::AlignCenter, cadence.name);
    }
}

}  // namespace ui
