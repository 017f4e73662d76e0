#pragma once

#include <QWidget>
#include <utility>
#include <vector>

#include "ui/chords/arrow_line.h"

namespace ui {

// The cadences of the progression, each named under its two chords in the numerals line above
// it ("完全終止" under V → I). A screen reader reads the names in order, and as the description
// each with its chords ("V → I: 完全終止"). Set it after the numerals.
class CadenceLine : public QWidget {
    Q_OBJECT

public:
    struct Named {
        int first;  // the cadence lies under items first and first + 1 of the numerals
        QString name;
        bool operator==(const Named&) const = default;
    };

    explicit CadenceLine(const ArrowLine* numerals, QWidget* parent = nullptr);

    void set_cadences(std::vector<Named> cadences);
    [[nodiscard]] const std::vector<Named>& cadences() const { return cadences_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The numerals' rows, by their tops, from the top.
    [[nodiscard]] std::vector<qreal> rows() const;

    const ArrowLine* numerals_;
    std::vector<Named> cadences_;
    int rows_shown_ = 0;
};

}  // namespace ui
