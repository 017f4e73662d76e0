// The palette's groups beyond the key, the chords it marks as what usually comes next, and the
// cadences named under the numerals.
#include <gtest/gtest.h>

#include <QAccessible>

#include "support/writing.h"
#include "theory/chord_text.h"

namespace {

using support::chords_of;
using support::WritingTest;

QStringList descriptions(const ui::ChordPalette* palette) {
    QStringList read;
    for (QPushButton* button : palette->buttons) {
        read << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description);
    }
    return read;
}

TEST_F(WritingTest, TheGroupsOfferBorrowedChordsAndSecondaryDominantsAndWriteThem) {
    ASSERT_EQ(tab.palette->group_buttons.size(), 3u);
    EXPECT_EQ(tab.palette->group_buttons[0]->text(), "ダイアトニック");
    EXPECT_TRUE(tab.palette->group_buttons[0]->isChecked());
    click(tab.palette->group_buttons[1]);  // 借用
    EXPECT_FALSE(tab.palette->group_buttons[0]->isChecked());
    EXPECT_EQ(chords_of(tab.palette), (QStringList{"Cm", "Ddim", "Eb", "Fm", "Gm", "Ab", "Bb"}));
    EXPECT_EQ(descriptions(tab.palette),
              (QStringList{"i", "ii°", "♭III", "iv", "v", "♭VI", "♭VII"}));
    tab.palette->sevenths_var->setChecked(true);
    EXPECT_EQ(chords_of(tab.palette),
              (QStringList{"Cm7", "Dm7b5", "Ebmaj7", "Fm7", "Gm7", "Abmaj7", "Bb7"}));
    click(tab.palette->group_buttons[2]);  // セカンダリー, still sevenths
    EXPECT_EQ(chords_of(tab.palette), (QStringList{"A7", "B7", "C7", "D7", "E7"}));
    EXPECT_EQ(descriptions(tab.palette).mid(0, 5),
              (QStringList{"V7/ii", "V7/iii", "V7/IV", "V7/V", "V7/vi"}));
    EXPECT_FALSE(tab.palette->buttons[5]->isEnabled());  // five of them: two buttons stay empty
    EXPECT_TRUE(tab.palette->buttons[6]->text().isEmpty());
    tab.palette->sevenths_var->setChecked(false);

    // Written from each group: C, Bb (♭VII), D (V/V), C (V/IV, as written), and G.
    click(tab.palette->group_buttons[0]);
    choose(0);
    click(tab.palette->group_buttons[1]);
    choose(6);
    click(tab.palette->group_buttons[2]);
    choose(3);
    choose(2);
    click(tab.palette->group_buttons[0]);
    choose(4);
    EXPECT_EQ(line(), "C → Bb → D → C → G");
    EXPECT_EQ(tab.numerals_var->text(), "I → ♭VII → V/V → V/IV → V");
    // Each keeps its numeral into another key, and the palette follows the key.
    tab.editor->transpose(1);
    EXPECT_EQ(line(), "Db → B → Eb → Db → Ab");  // ♭VII of Db is Cb, written B
    EXPECT_EQ(tab.numerals_var->text(), "I → ♭VII → V/V → V/IV → V");
    click(tab.palette->group_buttons[1]);
    EXPECT_EQ(chords_of(tab.palette), (QStringList{"Dbm", "Ebdim", "E", "Gbm", "Abm", "A", "B"}));
}

TEST_F(WritingTest, ThePaletteMarksWhatUsuallyFollowsTheChosenChordOrTheLast) {
    const auto marked = [&] {
        QStringList chords;
        for (std::size_t i = 0; i < tab.palette->buttons.size(); ++i) {
            QPushButton* button = tab.palette->buttons[i];
            const QString description =
                QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description);
            const bool told = description.endsWith("（おすすめ）");
            EXPECT_EQ(told, button->text().endsWith("★")) << button->text().toStdString();
            if (told) {
                chords << button->text().section('\n', 0, 0);
            }
        }
        return chords;
    };
    EXPECT_TRUE(marked().isEmpty());  // nothing written: nothing to follow
    for (int degree : {0, 3, 4}) {    // C F G
        choose(degree);
    }
    // At the empty place, after G: the tonic, or vi for the deceptive move.
    EXPECT_EQ(marked(), (QStringList{"C", "Am"}));
    tab.result_var->set_selected(1);  // F, a subdominant: on to the dominant or home
    EXPECT_EQ(marked(), (QStringList{"C", "G", "Bdim"}));
    click(tab.palette->group_buttons[2]);  // V/V leads to V; none of the dominants follow F
    tab.result_var->set_selected(0);       // after the tonic, anything
    EXPECT_EQ(marked(), chords_of(tab.palette));
}

TEST_F(WritingTest, CadencesAreNamedUnderTheirChordsAndTheLoopMakesTheLastVResolve) {
    const auto names = [&] {
        return QAccessible::queryAccessibleInterface(tab.cadences_var)->text(QAccessible::Name);
    };
    for (int degree : {0, 3, 0, 4}) {  // C F C G: a plagal cadence, and a half one at the end
        choose(degree);
    }
    EXPECT_EQ(names(), "変格終止、半終止");
    std::vector<std::pair<int, QString>> under;
    for (const ui::CadenceLine::Named& cadence : tab.cadences_var->cadences()) {
        under.emplace_back(cadence.first, cadence.name);
    }
    EXPECT_EQ(under, (std::vector<std::pair<int, QString>>{{1, "変格終止"}, {2, "半終止"}}));
    EXPECT_GT(tab.cadences_var->height(), 0);
    // Looping, the G goes on into the first chord: an authentic cadence across the repeat.
    tab.loop_var->setChecked(true);
    EXPECT_EQ(names(), "変格終止、完全終止");
    // Drawn: the name is on screen under the two chords.
    tab.loop_var->setChecked(false);
    choose(5);  // Am after G: deceptive
    EXPECT_EQ(names(), "変格終止、偽終止");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(tab.cadences_var)->text(QAccessible::Description),
        "IV → I: 変格終止、V → vi: 偽終止");
    const QImage drawn = tab.cadences_var->grab().toImage();
    bool inked = false;
    for (int x = 0; x < drawn.width() && !inked; ++x) {
        for (int y = 0; y < drawn.height() && !inked; ++y) {
            inked =
                drawn.pixelColor(x, y) == tab.cadences_var->palette().color(QPalette::WindowText);
        }
    }
    EXPECT_TRUE(inked);
}

}  // namespace
