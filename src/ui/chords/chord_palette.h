#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "theory/palette.h"

namespace ui {

inline const QString SEVENTHS_TEXT = QStringLiteral("セブンス");
inline const QString DIATONIC_TEXT = QStringLiteral("ダイアトニック");
inline const QString BORROWED_TEXT = QStringLiteral("借用");
inline const QString SECONDARY_TEXT = QStringLiteral("セカンダリー");
inline const QString SUGGESTED_TEXT = QStringLiteral("（おすすめ）");

// The chords of a key to write with, one button each, its symbol with its Roman numeral under
// it, in three groups chosen above them: the key's own chords (I ii iii IV V vi vii° in a major
// key, i ii° III iv v VI VII in a minor one), those borrowed from the parallel key, and the
// secondary dominants (V/ii ...); with 「セブンス」 checked, their seventh chords. A screen reader
// reads each button's symbol as its name and the numeral as its description. Chords that usually
// follow the one before are marked (★, and 「（おすすめ）」 in the description). Choosing one only
// reports it; the chord tab writes it.
class ChordPalette : public QWidget {
    Q_OBJECT

public:
    static constexpr int SIZE = 7;

    explicit ChordPalette(QWidget* parent = nullptr);

    // The key whose chords are offered ("C", "Bbm").
    void set_key(const std::string& key);
    [[nodiscard]] const std::string& key() const { return key_; }
    [[nodiscard]] theory::PaletteGroup group() const;
    void set_group(theory::PaletteGroup group);
    // The chords offered, in order, with their numerals.
    [[nodiscard]] const std::vector<theory::PaletteChord>& chords() const { return chords_; }
    // As a click on button `index` does; nothing for a button without a chord.
    void choose(int index);
    // Marks the chords that usually follow `before` in the key; none for nothing.
    void suggest_after(const std::optional<theory::SheetChord>& before);
    [[nodiscard]] const std::vector<bool>& suggested() const { return suggested_; }

    std::vector<QPushButton*> buttons;
    std::vector<QPushButton*> group_buttons;  // diatonic, borrowed, secondary
    QCheckBox* sevenths_var;

signals:
    void chord_chosen(const theory::SheetChord& chord);

private:
    void refresh();
    void show_buttons();

    std::string key_;
    QButtonGroup* groups_;
    std::vector<theory::PaletteChord> chords_;
    std::optional<theory::SheetChord> before_;
    std::vector<bool> suggested_;
};

}  // namespace ui
