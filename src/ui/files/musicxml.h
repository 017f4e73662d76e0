#pragma once

#include <QString>

#include "formats/musicxml.h"
#include "ui/dialogs.h"

namespace ui {

inline const QString MUSICXML_TEXT = QStringLiteral("MusicXML書き出し");

// Asks where to save the score (.musicxml) and writes it whole or not at all, telling the user
// how it went. Cancelling writes and shows nothing.
void save_musicxml(const formats::NotatedProgression& progression, Dialogs& dialogs);

}  // namespace ui
