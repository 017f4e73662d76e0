// The chord tab's progression as a document of the user's: what the tab holds, and a document
// or chords read from a file shown in it.
#include <algorithm>

#include "ui/chords/chord_progression_tab.h"

namespace ui {

formats::Document ChordProgressionTab::document() const {
    theory::LeadSheet sheet = editor->sheet();
    sheet.key = editor->key();
    return {std::move(sheet), bpm_var->text().trimmed().toStdString(),  meter(), voicing(),
            pattern(),        piano_tab_.instrument_var().toStdString()};
}

bool ChordProgressionTab::tempo_readable() {
    return read_bpm().has_value();
}

void ChordProgressionTab::show_document(const formats::Document& document) {
    stop_playback();  // what plays is the progression being replaced
    const QString key = QString::fromStdString(document.sheet.key);
    if (key_var->findText(key) >= 0) {
        key_var->setCurrentText(key);
    }
    bpm_var->setText(QString::fromStdString(document.tempo));
    meter_var->setCurrentIndex(static_cast<int>(
        std::ranges::find(theory::METERS, document.meter, &theory::MeterName::meter) -
        theory::METERS.begin()));
    voicing_var->setCurrentIndex(document.voicing == theory::Voicing::smooth ? 1 : 0);
    pattern_var->setCurrentIndex(static_cast<int>(document.pattern));
    editor->open(document.sheet);
}

void ChordProgressionTab::show_read_chords(theory::SheetChords chords, std::optional<int> bpm) {
    stop_playback();
    if (bpm) {
        bpm_var->setText(QString::number(*bpm));
    }
    editor->open({editor->key(), std::move(chords)});
}

}  // namespace ui
