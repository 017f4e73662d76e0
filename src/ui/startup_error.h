#pragma once

#include <QString>

#include "midi/portmidi_port.h"

namespace ui {

inline const QString STARTUP_ERROR_TITLE = QStringLiteral("MIDIエラー");

// What the user is told when the MIDI output could not be opened: what failed, PortMidi's reason,
// and what to check.
[[nodiscard]] QString startup_error_text(const midi::StartupError& error);

}  // namespace ui
