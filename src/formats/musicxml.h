#pragma once

#include <QByteArray>
#include <string>

#include "theory/sheet_chord.h"
#include "theory/timeline.h"
#include "theory/voicing.h"

namespace formats {

// A progression as notation software reads it.
struct NotatedProgression {
    theory::SheetChords chords;
    theory::Voicing voicing = theory::Voicing::as_spelled;
    theory::Meter meter = theory::Meter::four_four;
    int bpm = 0;
    std::string key;  // as the program writes it: "C", "Am", "Eb"
};

// A MusicXML 4.0 partwise score of one piano part on a treble and a bass staff: the key's
// signature, the meter, the tempo, and each chord as a chord symbol (root, kind, bass) over its
// notes as voiced, each for its length (struck together and held, whatever the playing pattern),
// tied across bar lines; the notes from middle C up on the treble staff, the others on the bass.
[[nodiscard]] QByteArray build_musicxml(const NotatedProgression& progression);

}  // namespace formats
