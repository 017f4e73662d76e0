#include "ui/chords/bpm.h"

#include "theory/tempo.h"

namespace ui {

std::optional<int> parse_bpm(const QString& text) {
    // Trimming also drops the full-width space U+3000.
    return theory::read_tempo(text.trimmed().toStdString());
}

}  // namespace ui
