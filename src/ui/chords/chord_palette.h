#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "theory/lead_sheet.h"

namespace ui {

inline const QString SEVENTHS_TEXT = QStringLiteral("セブンス");

// The chords of a key, one button each in scale order, its symbol with its Roman numeral under
// it: the triads (I ii iii IV V vi vii° in a major key, i ii° III iv v VI VII in a minor one) or,
// with 「セブンス」 checked, the seventh chords. A screen reader reads each button's symbol as its
// name and the numeral as its description. Choosing one only reports it; the chord tab writes it.
class ChordPalette : public QWidget {
    Q_OBJECT

public:
    static constexpr int SIZE = 7;

    explicit ChordPalette(QWidget* parent = nullptr);

    // The key whose chords are offered ("C", "Bbm").
    void set_key(const std::string& key);
    [[nodiscard]] const std::string& key() const { return key_; }
    // The chords offered, in scale order, with their numerals.
    [[nodiscard]] const std::vector<theory::PaletteChord>& chords() const { return chords_; }
    // As a click on button `index` (0 for the first degree) does; nothing for another index.
    void choose(int index);

    std::vector<QPushButton*> buttons;
    QCheckBox* sevenths_var;

signals:
    void chord_chosen(const QString& chord);

private:
    void refresh();

    std::string key_;
    std::vector<theory::PaletteChord> chords_;
};

}  // namespace ui
