#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <string>
#include <string_view>

#include "audio/fluidsynth_output.h"
#include "theory/chord.h"
#include "theory/timeline.h"
#include "theory/voicing.h"
#include "ui/dialogs.h"

namespace ui {

inline const QString WAV_FILTER = QStringLiteral("WAVファイル (*.wav)");
inline const QString FLAC_FILTER = QStringLiteral("FLACファイル (*.flac)");
inline const QString WRITING_TITLE = QStringLiteral("書き出し中");
// A render that takes longer than this shows how far it has come, with 「キャンセル」.
inline constexpr std::chrono::milliseconds PROGRESS_AFTER{500};

// Renders the chords offline through the built-in synthesizer with the instrument, voiced and
// played in the pattern as playback plays them, each for its length at the tempo as typed (no
// clicks), then the sound dying away; asks where
// to save them as WAV or FLAC, and writes the file, telling the user how it went. Should the
// synthesizer be unable to render (no FluidSynth, no SoundFont), a box says why before anything
// is asked.
//
// The render runs on a thread of its own while the event loop goes on. Cancelling its progress
// box, `window` closing, or the event loop being told to end stops it: no file is left, and
// nothing more is shown.
void save_audio(const theory::SheetChords& chords, int bpm, std::string_view instrument,
                Dialogs& dialogs, theory::Voicing voicing, theory::Pattern pattern,
                QWidget* window = nullptr, const std::string& soundfont = audio::DEFAULT_SOUNDFONT);

}  // namespace ui
