/*
 * Writes a chord progression as a MusicXML piano score on two staves. Score's constructor settles
 * the key, the bar length and a timeline counted in divisions, and write goes through that
 * timeline bar by bar. In each measure staff cuts the chords to the bar, notes_for splits each
 * part into tied note values, and note writes them. Elements are streamed as they come and cannot
 * be changed afterwards, so the order of calls has to be the order MusicXML expects.
 */
#include "formats/musicxml.h"

#include <QXmlStreamWriter>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "theory/key.h"
#include "theory/notation.h"
#include "theory/vocabulary.h"

namespace formats {
namespace {

// Divisions of a quarter note: a sixteenth, half of 6/8's eighth beat, is the shortest length.
constexpr int DIVISIONS = theory::DIVISIONS;
constexpr int TREBLE_FROM = 60;  // middle C and above on the treble staff

// The kind MusicXML knows each chord by, and the degrees added to or altered in it that the
// kind does not say; the text attribute writes the program's own suffix.
struct Degree {
    int value;
    // In semitones: -1 lowers the degree, 1 raises it and 0 leaves it.
    int alter;
    const char* type;  // "add" or "alter"
};
struct Kind {
    // The key of the lookup, which must match the suffix of the chord's quality letter for letter.
    std::string_view suffix;
    std::string_view kind;
    // Unused places stay empty and are passed over by harmony.
    std::array<std::optional<Degree>, 2> degrees{};
};
constexpr Degree ADD_NINE{9, 0, "add"};
constexpr Degree ADD_FLAT_SEVEN{7, -1, "add"};
// The size has to grow with the rows: more than 35 do not compile, and fewer would leave blank
// entries at the end. A row needs degrees where its kind falls short of the chord, as 9sus4 does:
// a suspended fourth with the seventh and the ninth added.
const std::array<Kind, 35> KINDS{{
    {"", "major"},
    {"m", "minor"},
    {"7", "dominant"},
    {"m7", "minor-seventh"},
    {"maj7", "major-seventh"},
    {"dim", "diminished"},
    {"dim7", "diminished-seventh"},
    {"m7b5", "half-diminished"},
    {"sus4", "suspended-fourth"},
    {"sus2", "suspended-second"},
    {"aug", "augmented"},
    {"6", "major-sixth"},
    {"m6", "minor-sixth"},
    {"9", "dominant-ninth"},
    {"add9", "major", {ADD_NINE}},
    {"m9", "minor-ninth"},
    {"maj9", "major-ninth"},
    {"7sus4", "suspended-fourth", {ADD_FLAT_SEVEN}},
    {"6/9", "major-sixth", {ADD_NINE}},
    {"m6/9", "minor-sixth", {ADD_NINE}},
    {"madd9", "minor", {ADD_NINE}},
    {"m(maj7)", "major-minor"},
    {"11", "dominant-11th"},
    {"m11", "minor-11th"},
    {"13", "dominant-13th"},
    {"m13", "minor-13th"},
    {"9sus4", "suspended-fourth", {ADD_FLAT_SEVEN, ADD_NINE}},
    {"7b9", "dominant", {Degree{9, -1, "add"}}},
    {"7#9", "dominant", {Degree{9, 1, "add"}}},
    {"7#5", "augmented-seventh"},
    {"7b5", "dominant", {Degree{5, -1, "alter"}}},
    {"maj7#5", "major-seventh", {Degree{5, 1, "alter"}}},
    {"7#11", "dominant", {Degree{11, 1, "add"}}},
    {"maj7#11", "major-seventh", {Degree{11, 1, "add"}}},
    {"7#5#9", "augmented-seventh", {Degree{9, 1, "add"}}},
}};

// Compares whole suffixes, so m7 does not find m. Null when no row fits, which harmony writes as
// the kind "other". The pointer leads into the constant table and stays valid.
const Kind* kind_of(std::string_view suffix) {
    for (const Kind& kind : KINDS) {
        if (kind.suffix == suffix) {
            return &kind;
        }
    }
    return nullptr;
}

// One score for one progression. It keeps a reference to the progression and writes into the
// caller's byte array, so both must outlive it. The constructor writes nothing, and write puts out
// a whole document, so it is meant to be called once.
class Score {
public:
    Score(QByteArray& out, const NotatedProgression& p) : xml_(&out), p_(p) {
        const std::optional<theory::Key> key = theory::parse_key(p.key);
        // A key that cannot be parsed is written as major with no sharps or flats, and spells its
        // notes on the sharp side.
        sharps_ = !key || theory::signature(*key) >= 0;
        fifths_ = key ? theory::signature(*key) : 0;
        minor_ = key && key->mode() == theory::Mode::minor;
        six_eight_ = p.meter == theory::Meter::six_eight;
        // In 6/8 the beat is an eighth, half a quarter's divisions, and three beats make the
        // pulse. In the other meters beat and pulse are both a quarter.
        beat_ = six_eight_ ? DIVISIONS / 2 : DIVISIONS;
        bar_ = theory::beats_per_bar(p.meter) * beat_;
        pulse_ = six_eight_ ? 3 * beat_ : beat_;
        theory::Performance how;
        how.voicing = p.voicing;
        how.meter = p.meter;
        how.bpm = p.bpm;
        // With beat_ as the grid, the timeline's start_ms, end_ms and the like hold divisions, not
        // milliseconds, and can be compared with bar_ directly.
        line_ = theory::timeline_in_ticks(p.chords, how, beat_);
    }

    void write() {
        xml_.setAutoFormatting(true);
        xml_.writeStartDocument();
        xml_.writeDTD(QStringLiteral(
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">"));
        xml_.writeStartElement(QStringLiteral("score-partwise"));
        xml_.writeAttribute(QStringLiteral("version"), QStringLiteral("4.0"));
        xml_.writeStartElement(QStringLiteral("part-list"));
        xml_.writeStartElement(QStringLiteral("score-part"));
        xml_.writeAttribute(QStringLiteral("id"), QStringLiteral("P1"));
        xml_.writeTextElement(QStringLiteral("part-name"), QStringLiteral("Piano"));
        xml_.writeEndElement();
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("part"));
        xml_.writeAttribute(QStringLiteral("id"), QStringLiteral("P1"));
        // At least 1, so that a timeline ending at 0 still gets one measure to carry the key, time
        // and clefs. A last bar that is partly filled gets its measure too.
        const std::int64_t end = std::max<std::int64_t>(line_.end_ms, 1);
        for (std::int64_t from = 0, number = 1; from < end; from += bar_, ++number) {
            measure(number, from);
        }
        xml_.writeEndElement();
        xml_.writeEndElement();
        xml_.writeEndDocument();
    }

private:
    void measure(std::int64_t number, std::int64_t from) {
        xml_.writeStartElement(QStringLiteral("measure"));
        xml_.writeAttribute(QStringLiteral("number"), QString::number(number));
        // Key, time, clefs and tempo hold until changed, so they are stated once.
        if (number == 1) {
            attributes();
        }
        staff(1, from);
        // Staff 1 leaves the position at the end of the bar, and this takes it back to the bar
        // line for staff 2. It works because staff fills exactly bar_ divisions; a shorter or
        // longer staff 1 would shift staff 2.
        xml_.writeStartElement(QStringLiteral("backup"));
        xml_.writeTextElement(QStringLiteral("duration"), QString::number(bar_));
        xml_.writeEndElement();
        staff(2, from);
        xml_.writeEndElement();
    }

    // The schema fixes the order: divisions, key, time, staves, clefs. Durations later in the
    // score are counted in the divisions stated here.
    void attributes() {
        xml_.writeStartElement(QStringLiteral("attributes"));
        xml_.writeTextElement(QStringLiteral("divisions"), QString::number(DIVISIONS));
        xml_.writeStartElement(QStringLiteral("key"));
        xml_.writeTextElement(QStringLiteral("fifths"), QString::number(fifths_));
        xml_.writeTextElement(QStringLiteral("mode"),
                              minor_ ? QStringLiteral("minor") : QStringLiteral("major"));
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("time"));
        xml_.writeTextElement(QStringLiteral("beats"),
                              QString::number(theory::beats_per_bar(p_.meter)));
        xml_.writeTextElement(QStringLiteral("beat-type"),
                              six_eight_ ? QStringLiteral("8") : QStringLiteral("4"));
        xml_.writeEndElement();
        xml_.writeTextElement(QStringLiteral("staves"), QStringLiteral("2"));
        // The G clef sits on the second line for staff 1 and the F clef on the fourth for staff 2.
        for (const auto& [number, sign, line] : {std::tuple{1, "G", 2}, std::tuple{2, "F", 4}}) {
            xml_.writeStartElement(QStringLiteral("clef"));
            xml_.writeAttribute(QStringLiteral("number"), QString::number(number));
            xml_.writeTextElement(QStringLiteral("sign"), QString::fromLatin1(sign));
            xml_.writeTextElement(QStringLiteral("line"), QString::number(line));
            xml_.writeEndElement();
        }
        xml_.writeEndElement();
        // Without a bpm of 1 or more no tempo is written, and the reading program chooses one.
        if (p_.bpm > 0) {
            // The tempo in quarter notes a minute: 6/8's beat is the eighth.
            xml_.writeStartElement(QStringLiteral("direction"));
            xml_.writeAttribute(QStringLiteral("placement"), QStringLiteral("above"));
            xml_.writeStartElement(QStringLiteral("direction-type"));
            xml_.writeStartElement(QStringLiteral("metronome"));
            xml_.writeTextElement(QStringLiteral("beat-unit"), six_eight_
                                                                   ? QStringLiteral("eighth")
                                                                   : QStringLiteral("quarter"));
            xml_.writeTextElement(QStringLiteral("per-minute"), QString::number(p_.bpm));
            xml_.writeEndElement();
            xml_.writeEndElement();
            xml_.writeEmptyElement(QStringLiteral("sound"));
            // The metronome mark shows the beat as it is, while this counts quarters: 90 eighths a
            // minute become 45.
            xml_.writeAttribute(QStringLiteral("tempo"),
                                QString::number(six_eight_ ? p_.bpm / 2.0 : p_.bpm));
            xml_.writeEndElement();
        }
    }

    // One staff's bar: the part of each chord that falls in it (its notes on this staff, or a
    // rest), then a rest to the bar line after the last chord.
    void staff(int number, std::int64_t from) {
        const std::int64_t to = from + bar_;
        // Staff 1 takes the notes from TREBLE_FROM up and staff 2 those below, so 60 goes to staff
        // 1, 59 to staff 2, and no note to both.
        const auto on_staff = [number](const theory::ChordSpan& span) {
            std::vector<int> notes;
            for (int note : span.notes) {
                if ((note >= TREBLE_FROM) == (number == 1)) {
                    notes.push_back(note);
                }
            }
            return notes;
        };
        // Nothing to play in the bar: one bar rest, under the symbol of a chord that begins with
        // the bar (one that begins later needs the staff's notes and rests to stand over).
        bool silent = true;
        bool symbol_later = false;
        for (const theory::ChordSpan& span : line_.chords) {
            // Strict on both sides, so a chord that ends on the bar line does not count in the
            // next bar. A bar that no chord reaches stays silent.
            if (span.start_ms < to && span.end_ms > from) {
                silent = silent && on_staff(span).empty();
                symbol_later = symbol_later || (number == 1 && span.start_ms > from);
            }
        }
        // Where the last written part ended, used after the loop to find what is left of the bar.
        std::int64_t at = from;
        for (std::size_t i = 0; i < line_.chords.size(); ++i) {
            const theory::ChordSpan& span = line_.chords[i];
            // The chord's part within the bar. In a bar from 16 to 32, a chord from 8 to 24 is
            // written from 16 to 24, tied in from the bar before but not on into the next.
            const std::int64_t start = std::max(span.start_ms, from);
            const std::int64_t end = std::min(span.end_ms, to);
            if (start >= end) {
                continue;
            }
            // The symbol stands where the chord begins and is not repeated in the bars it is held
            // through. It comes before the notes, since a harmony belongs to the position reached
            // so far. The timeline's chords must match p_.chords index for index.
            if (number == 1 && start == span.start_ms) {
                harmony(p_.chords[i]);
            }
            // In a silent bar with no later symbol the loop writes at most a harmony, and the bar
            // rest follows it.
            if (!silent || symbol_later) {
                notes_for(number, &p_.chords[i], on_staff(span), static_cast<int>(start - from),
                          static_cast<int>(end - from), start > span.start_ms, end < span.end_ms);
            }
            at = end;
        }
        // Just the space after the last chord is filled with a rest, so the chords must follow one
        // another without gaps for the bar to add up. The null chord is allowed because the list
        // of notes is empty.
        if (silent && !symbol_later) {
            bar_rest(number);
        } else if (at < to) {
            notes_for(number, nullptr, {}, static_cast<int>(at - from), static_cast<int>(bar_),
                      false, false);
        }
    }

    // A staff's bar with nothing in it: one rest the length of the bar.
    void bar_rest(int staff) {
        xml_.writeStartElement(QStringLiteral("note"));
        xml_.writeEmptyElement(QStringLiteral("rest"));
        // Marks a rest for the whole bar whatever the meter, so no note type is written for it.
        xml_.writeAttribute(QStringLiteral("measure"), QStringLiteral("yes"));
        xml_.writeTextElement(QStringLiteral("duration"), QString::number(bar_));
        // The staves use different voice numbers, 1 and 5, so that they are read as separate
        // voices.
        xml_.writeTextElement(QStringLiteral("voice"),
                              staff == 1 ? QStringLiteral("1") : QStringLiteral("5"));
        xml_.writeTextElement(QStringLiteral("staff"), QString::number(staff));
        xml_.writeEndElement();
    }

    // `notes` of `chord` (a rest when none) from `from` to `to` in the bar, in values tied one to
    // the next; tied from the bar before, or on into the next, as asked.
    void notes_for(int staff, const theory::SheetChord* chord, const std::vector<int>& notes,
                   int from, int to, bool tied_in, bool tied_on) {
        // The values must add up to to - from, or the staff would not fill its bar and the backup
        // would miss the bar line.
        const std::vector<theory::NoteValue> values =
            theory::note_values(from, to, pulse_, six_eight_);
        for (std::size_t v = 0; v < values.size(); ++v) {
            // Each value but the first is tied to the one before, and each but the last to the one
            // after. Three values with no ties from outside get start, then stop and start, then
            // stop.
            const bool stop = tied_in || v > 0;
            const bool start = tied_on || v + 1 < values.size();
            // A rest takes the place of the whole chord for this value and is never tied.
            if (notes.empty()) {
                note(staff, std::nullopt, values[v], false, false, false);
            }
            for (std::size_t n = 0; n < notes.size(); ++n) {
                // Notes after the first are marked as chord members, which sound with it;
                // unmarked, they would follow it in time. chord is read here, so it must not be
                // null when there are notes.
                note(staff, theory::written_note(*chord, notes[n], sharps_), values[v], n > 0, stop,
                     start);
            }
        }
    }

    // Writes one note, or a rest when there is no pitch. The children keep the schema's order:
    // chord, pitch or rest, duration, ties, voice, type, dot, staff, notations.
    void note(int staff, std::optional<theory::WrittenNote> pitch, const theory::NoteValue& value,
              bool chord, bool tie_stop, bool tie_start) {
        xml_.writeStartElement(QStringLiteral("note"));
        if (chord) {
            xml_.writeEmptyElement(QStringLiteral("chord"));
        }
        if (pitch) {
            const theory::WrittenNote& spelled = *pitch;
            xml_.writeStartElement(QStringLiteral("pitch"));
            xml_.writeTextElement(QStringLiteral("step"),
                                  QString::fromLatin1(theory::letter_name(spelled.letter)));
            // Left out for a natural, which is what MusicXML assumes without it.
            if (spelled.alter != 0) {
                xml_.writeTextElement(QStringLiteral("alter"), QString::number(spelled.alter));
            }
            xml_.writeTextElement(QStringLiteral("octave"), QString::number(spelled.octave));
            xml_.writeEndElement();
        } else {
            xml_.writeEmptyElement(QStringLiteral("rest"));
        }
        xml_.writeTextElement(QStringLiteral("duration"), QString::number(value.divisions));
        // The tie element is for the sound, and tied below is for the curve that is drawn, so a
        // tied note needs both. A note in the middle of a chain gets stop before start.
        for (const auto& [on, type] :
             {std::pair{tie_stop, "stop"}, std::pair{tie_start, "start"}}) {
            if (on) {
                xml_.writeEmptyElement(QStringLiteral("tie"));
                xml_.writeAttribute(QStringLiteral("type"), QString::fromLatin1(type));
            }
        }
        xml_.writeTextElement(QStringLiteral("voice"),
                              staff == 1 ? QStringLiteral("1") : QStringLiteral("5"));
        xml_.writeTextElement(QStringLiteral("type"), QString::fromLatin1(value.type));
        if (value.dotted) {
            xml_.writeEmptyElement(QStringLiteral("dot"));
        }
        xml_.writeTextElement(QStringLiteral("staff"), QString::number(staff));
        // Opened when there is a tie to show, so that no empty notations element is written.
        if (pitch && (tie_stop || tie_start)) {
            xml_.writeStartElement(QStringLiteral("notations"));
            for (const auto& [on, type] :
                 {std::pair{tie_stop, "stop"}, std::pair{tie_start, "start"}}) {
                if (on) {
                    xml_.writeEmptyElement(QStringLiteral("tied"));
                    xml_.writeAttribute(QStringLiteral("type"), QString::fromLatin1(type));
                }
            }
            xml_.writeEndElement();
        }
        xml_.writeEndElement();
    }

    // The prefix makes one method serve both root and bass: an F sharp root gives root-step F and
    // root-alter 1, and a natural has no alter element.
    void letter_note(const QString& prefix, theory::LetterNote note) {
        xml_.writeTextElement(prefix + QStringLiteral("-step"),
                              QString::fromLatin1(theory::letter_name(note.letter)));
        if (note.accidental != 0) {
            xml_.writeTextElement(prefix + QStringLiteral("-alter"),
                                  QString::number(note.accidental));
        }
    }

    // Writes the chord symbol in the schema's order: root, kind, bass, degrees, staff.
    void harmony(const theory::SheetChord& chord) {
        const std::string_view suffix = theory::sounding_quality(chord).suffix;
        xml_.writeStartElement(QStringLiteral("harmony"));
        xml_.writeStartElement(QStringLiteral("root"));
        letter_note(QStringLiteral("root"), chord.root);
        xml_.writeEndElement();
        const Kind* kind = kind_of(suffix);
        xml_.writeStartElement(QStringLiteral("kind"));
        // The text attribute is what a reader sees, while the element's content names the kind for
        // programs. A suffix outside the table therefore still shows as written, with the kind
        // "other".
        xml_.writeAttribute(QStringLiteral("text"), QString::fromUtf8(suffix));
        xml_.writeCharacters(kind != nullptr ? QString::fromLatin1(kind->kind)
                                             : QStringLiteral("other"));
        xml_.writeEndElement();
        if (chord.bass) {
            xml_.writeStartElement(QStringLiteral("bass"));
            letter_note(QStringLiteral("bass"), *chord.bass);
            xml_.writeEndElement();
        }
        // Without a kind the loop runs over two empty places and writes nothing.
        for (const std::optional<Degree>& degree :
             kind != nullptr ? kind->degrees : std::array<std::optional<Degree>, 2>{}) {
            if (degree) {
                xml_.writeStartElement(QStringLiteral("degree"));
                xml_.writeTextElement(QStringLiteral("degree-value"),
                                      QString::number(degree->value));
                xml_.writeTextElement(QStringLiteral("degree-alter"),
                                      QString::number(degree->alter));
                xml_.writeTextElement(QStringLiteral("degree-type"),
                                      QString::fromLatin1(degree->type));
                xml_.writeEndElement();
            }
        }
        xml_.writeTextElement(QStringLiteral("staff"), QStringLiteral("1"));
        xml_.writeEndElement();
    }

    QXmlStreamWriter xml_;
    const NotatedProgression& p_;
    // Its times are in divisions, counted from the start of the score.
    theory::Timeline line_;
    bool sharps_ = true;
    int fifths_ = 0;
    bool minor_ = false;
    bool six_eight_ = false;
    int beat_ = DIVISIONS;
    int pulse_ = DIVISIONS;  // what the bar is counted in: a beat, or 6/8's dotted quarter
    // Also in divisions, and the step by which write moves from one measure to the next.
    std::int64_t bar_ = 4 * DIVISIONS;
};

}  // namespace

QByteArray build_musicxml(const NotatedProgression& progression) {
    QByteArray out;
    // The Score lasts for this statement alone, so its references cannot outlive out or
    // progression.
    Score(out, progression).write();
    return out;
}

}  // namespace formats
