// The score for notation software: its bars, staves, ties and chord symbols as a MusicXML reader
// finds them, and MuseScore 3 playing it back as the progression's notes.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "doubles/recording_dialogs.h"
#include "support/lead_sheets.h"
#include "support/main_window.h"
#include "support/run_program.h"
#include "theory/voicing.h"
#include "ui/files/musicxml.h"

namespace {

// A note or a rest as read: its bar, staff, pitch (-1 for a rest), length and ties.
struct Read {
    int bar;
    int staff;
    int pitch;
    int duration;
    bool chord;  // sounds with the note before
    bool tie_stop;
    bool tie_start;
};

struct ReadScore {
    std::vector<Read> notes;
    std::vector<std::string> harmonies;        // root, text, bass: "C", "Bb m7", "G 7/B"
    std::vector<std::string> degrees;          // value, alter, type: "9 -1 add"
    std::map<std::string, std::string> first;  // the first text of each element name
};

int midi_of(const std::string& step, int alter, int octave) {
    const std::map<std::string, int> semitones{{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5},
                                               {"G", 7}, {"A", 9}, {"B", 11}};
    return 12 * (octave + 1) + semitones.at(step) + alter;
}

ReadScore read(const QByteArray& xml) {
    ReadScore score;
    QXmlStreamReader reader(xml);
    int bar = 0;
    Read note{};
    std::string step, root, kind_text, bass, degree;
    int alter = 0;
    bool in_note = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const std::string name = reader.name().toString().toStdString();
        if (reader.isStartElement()) {
            if (name == "measure") {
                bar = reader.attributes().value("number").toInt();
            } else if (name == "note") {
                in_note = true;
                note = {bar, 0, -1, 0, false, false, false};
                alter = 0;
            } else if (name == "chord" && in_note) {
                note.chord = true;
            } else if (name == "tie") {
                (reader.attributes().value("type") == QStringLiteral("stop") ? note.tie_stop
                                                                             : note.tie_start) =
                    true;
            } else if (name == "kind") {
                kind_text = reader.attributes().value("text").toString().toStdString();
            }
            if (reader.readNext() == QXmlStreamReader::Characters && !reader.isWhitespace()) {
                const std::string text = reader.text().toString().toStdString();
                score.first.emplace(name, text);
                if (name == "step")
                    step = text;
                if (name == "alter")
                    alter = std::stoi(text);
                if (name == "octave")
                    note.pitch = midi_of(step, alter, std::stoi(text));
                if (name == "duration" && in_note)
                    note.duration = std::stoi(text);
                if (name == "staff" && in_note)
                    note.staff = std::stoi(text);
                if (name == "root-step")
                    root = text;
                if (name == "root-alter")
                    root += std::stoi(text) < 0 ? "b" : "#";
                if (name == "bass-step")
                    bass = text;
                if (name == "bass-alter")
                    bass += std::stoi(text) < 0 ? "b" : "#";
                if (name == "degree-value")
                    degree = text;
                if (name == "degree-alter" || name == "degree-type")
                    degree += " " + text;
            }
        }
        if (reader.isEndElement()) {
            if (name == "note") {
                score.notes.push_back(note);
                in_note = false;
            } else if (name == "degree") {
                score.degrees.push_back(degree);
            } else if (name == "harmony") {
                score.harmonies.push_back(root + (kind_text.empty() ? "" : " " + kind_text) +
                                          (bass.empty() ? "" : "/" + bass));
                root.clear();
                kind_text.clear();
                bass.clear();
            }
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return score;
}

TEST(MusicXml, BarsStavesTiesAndChordSymbols) {
    // C for four beats, Am for two, F for three across the bar line, G7/B for three.
    theory::SheetChords chords = support::typed("C Am F G7/B");
    for (const auto& [i, halves] :
         std::vector<std::pair<int, int>>{{0, 8}, {1, 4}, {2, 6}, {3, 6}}) {
        chords[static_cast<std::size_t>(i)].half_beats = halves;
    }
    const ReadScore score = read(formats::build_musicxml(
        {chords, theory::Voicing::as_spelled, theory::Meter::four_four, 90, "C"}));
    EXPECT_EQ(score.harmonies, (std::vector<std::string>{"C", "A m", "F", "G 7/B"}));
    EXPECT_EQ(score.first.at("fifths"), "0");
    EXPECT_EQ(score.first.at("beats"), "4");
    EXPECT_EQ(score.first.at("beat-type"), "4");
    EXPECT_EQ(score.first.at("per-minute"), "90");
    // Every bar of every staff is whole: 16 divisions (four to a quarter).
    std::map<std::pair<int, int>, int> filled;
    for (const Read& n : score.notes) {
        if (!n.chord) {
            filled[{n.bar, n.staff}] += n.duration;
        }
    }
    EXPECT_EQ(
        filled,
        (std::map<std::pair<int, int>, int>{
            {{1, 1}, 16}, {{1, 2}, 16}, {{2, 1}, 16}, {{2, 2}, 16}, {{3, 1}, 16}, {{3, 2}, 16}}));
    // F's notes: two beats in bar 2 tied into one beat of bar 3; G7/B's bass on the bass staff.
    std::vector<Read> f;
    for (const Read& n : score.notes) {
        if (n.pitch == 65) {
            f.push_back(n);
        }
    }
    ASSERT_EQ(f.size(), 2U);
    EXPECT_EQ((std::vector{f[0].bar, f[0].duration, f[1].bar, f[1].duration}),
              (std::vector{2, 8, 3, 4}));
    EXPECT_TRUE(f[0].tie_start && !f[0].tie_stop && f[1].tie_stop && !f[1].tie_start);
    const auto bass_b = std::find_if(score.notes.begin(), score.notes.end(),
                                     [](const Read& n) { return n.pitch == 59; });
    ASSERT_NE(bass_b, score.notes.end());
    EXPECT_EQ(bass_b->staff, 2);
}

TEST(MusicXml, SixEightCountsEighthsAndAFlatKeySpellsFlats) {
    const ReadScore score = read(
        formats::build_musicxml({support::lasting("Eb Cm", {6, 6}), theory::Voicing::as_spelled,
                                 theory::Meter::six_eight, 120, "Eb"}));
    EXPECT_EQ(score.first.at("fifths"), "-3");
    EXPECT_EQ(score.first.at("beats"), "6");
    EXPECT_EQ(score.first.at("beat-type"), "8");
    EXPECT_EQ(score.first.at("beat-unit"), "eighth");
    EXPECT_EQ(score.harmonies, (std::vector<std::string>{"Eb", "C m"}));
    // Eb G Bb for three eighths, then C Eb G: one bar of 6/8, twelve divisions.
    std::vector<int> treble;
    for (const Read& n : score.notes) {
        if (n.staff == 1) {
            treble.push_back(n.pitch);
            EXPECT_EQ(n.duration, 6);
        }
    }
    EXPECT_EQ(treble, (std::vector<int>{63, 67, 70, 60, 63, 67}));
    EXPECT_EQ(score.first.at("alter"), "-1");
}

// Notes are spelled as tones of their chord: A7's third is C# in F, the flat seventh of Db is
// Cb (in the octave of its letter), and C's borrowed Bb a flat; chord symbols keep the degrees
// their kind does not say.
TEST(MusicXml, NotesAreSpelledByTheirChordAndSymbolsKeepTheirDegrees) {
    const auto pitches = [](const theory::SheetChords& chords, const std::string& key) {
        std::vector<std::string> spelled;
        QXmlStreamReader reader(formats::build_musicxml(
            {chords, theory::Voicing::as_spelled, theory::Meter::four_four, 90, key}));
        std::string note;
        while (!reader.atEnd()) {
            reader.readNext();
            const QString name = reader.name().toString();
            if (reader.isStartElement() &&
                (name == "step" || name == "alter" || name == "octave")) {
                const std::string text = reader.readElementText().toStdString();
                note += name == "alter" ? (text == "1" ? "#" : text == "-1" ? "b" : text) : text;
                if (name == "octave") {
                    spelled.push_back(note);
                    note.clear();
                }
            }
        }
        return spelled;
    };
    EXPECT_EQ(pitches(support::typed("A7"), "F"),
              (std::vector<std::string>{"A4", "C#5", "E5", "G5"}));
    EXPECT_EQ(pitches(support::typed("Bb"), "C"), (std::vector<std::string>{"Bb4", "D5", "F5"}));
    theory::SheetChord c_flat = support::typed("B").front();
    c_flat.root = {0, -1};  // Cb, as the flat seventh of Db is written
    EXPECT_EQ(pitches({c_flat}, "Db"), (std::vector<std::string>{"Cb5", "Eb5", "Gb5"}));

    const ReadScore score = read(
        formats::build_musicxml({support::typed("C7b9 Cadd9 C7sus4"), theory::Voicing::as_spelled,
                                 theory::Meter::four_four, 90, "C"}));
    EXPECT_EQ(score.harmonies, (std::vector<std::string>{"C 7b9", "C add9", "C 7sus4"}));
    EXPECT_EQ(score.degrees, (std::vector<std::string>{"9 -1 add", "9 0 add", "7 -1 add"}));
}

// Lengths are written as a reader counts the bar: in 6/8 four eighths from the bar line are a
// dotted quarter tied to an eighth, and in 4/4 a chord from the second half of beat 1 is an eighth,
// a quarter and a half, tied; an empty bar is one bar rest.
TEST(MusicXml, LengthsAreWrittenAsTheBarIsCounted) {
    const auto durations = [](const ReadScore& score) {
        std::vector<int> lengths;
        for (const Read& n : score.notes) {
            if (n.staff == 1 && !n.chord) {
                lengths.push_back(n.duration);
            }
        }
        return lengths;
    };
    EXPECT_EQ(durations(read(formats::build_musicxml({support::lasting("C G", {8, 4}),
                                                      theory::Voicing::as_spelled,
                                                      theory::Meter::six_eight, 120, "C"}))),
              (std::vector<int>{6, 2, 4}));
    EXPECT_EQ(durations(read(formats::build_musicxml({support::lasting("C G", {1, 15}),
                                                      theory::Voicing::as_spelled,
                                                      theory::Meter::four_four, 120, "C"}))),
              (std::vector<int>{2, 2, 4, 8, 16}));
    const QByteArray empty_bass =
        formats::build_musicxml({support::lasting("C", {8}), theory::Voicing::as_spelled,
                                 theory::Meter::four_four, 90, "C"});
    EXPECT_TRUE(empty_bass.contains("<rest measure=\"yes\"/>")) << empty_bass.toStdString();
}

// MuseScore 3, run without a display, converts the score to MIDI; the notes it plays are the
// progression's, voiced, each chord struck once at its start (its ties read as held) and held to
// its end, in 3/4 with chords across bar lines.
TEST(MusicXml, MuseScoreReadsItAsTheProgression) {
    const QString musescore = QStandardPaths::findExecutable(QStringLiteral("mscore3"));
    if (musescore.isEmpty()) {
        GTEST_SKIP() << "MuseScore 3 (Debian's musescore3) is not installed: the score is not "
                        "checked against it";
    }
    theory::SheetChords chords = support::typed("C Am F G7/B G7b9 Cadd9");
    for (const auto& [i, halves] :
         std::vector<std::pair<int, int>>{{0, 4}, {1, 2}, {2, 6}, {3, 4}, {4, 1}, {5, 7}}) {
        chords[static_cast<std::size_t>(i)].half_beats = halves;
    }
    const std::vector<std::vector<int>> voiced = theory::voice(chords, theory::Voicing::smooth);
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("progression.musicxml"));
    const QString mid = dir.filePath(QStringLiteral("progression.mid"));
    {
        QFile file(xml);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(formats::build_musicxml(
            {chords, theory::Voicing::smooth, theory::Meter::three_four, 100, "C"}));
    }
    const support::ProgramResult converted = support::run_program(musescore, {"-o", mid, xml});
    ASSERT_EQ(converted.exit_code, 0);
    const support::ProgramResult reader =
        support::run_program(SYSTEM_PYTHON, {READ_MIDI_SCRIPT, mid});
    ASSERT_EQ(reader.exit_code, 0);
    // "tick note_on channel note velocity": the notes struck, and where each ends.
    std::map<int, std::set<int>> struck;
    std::map<int, std::set<int>> ended;
    QString output = QString::fromUtf8(reader.output);
    QTextStream lines(&output);
    int ticks = 480;
    for (QString line = lines.readLine(); !line.isNull(); line = lines.readLine()) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 3 && words[0].startsWith(QStringLiteral("type="))) {
            ticks = words[2].mid(6).toInt();
        }
        if (words.size() == 5 && (words[1] == "note_on" || words[1] == "note_off")) {
            const bool on = words[1] == "note_on" && words[4].toInt() > 0;
            (on ? struck : ended)[words[0].toInt()].insert(words[3].toInt());
        }
    }
    std::map<int, std::set<int>> expected_struck;
    std::map<int, std::set<int>> expected_ended;
    int at = 0;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        expected_struck[at].insert(voiced[i].begin(), voiced[i].end());
        at += chords[i].half_beats * ticks / 2;
        // MuseScore ends a note a tick before the next begins.
        expected_ended[at - 1].insert(voiced[i].begin(), voiced[i].end());
    }
    EXPECT_EQ(struck, expected_struck);
    EXPECT_EQ(ended, expected_ended);
}

TEST(MusicXml, SavedWholeWhereTheUserChose) {
    QTemporaryDir dir;
    doubles::RecordingDialogs dialogs;
    dialogs.save_answers = {dir.filePath(QStringLiteral("song"))};
    const formats::NotatedProgression progression{
        support::typed("C G"), theory::Voicing::as_spelled, theory::Meter::four_four, 90, "C"};
    ui::save_musicxml(progression, dialogs);
    QFile file(dir.filePath(QStringLiteral("song.musicxml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), formats::build_musicxml(progression));
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].title, "保存完了");
}

// The chord tab's button writes the progression as it stands: its key, voicing, meter and tempo.
using MusicXmlButton = support::MainAppTest;

TEST_F(MusicXmlButton, WritesTheProgressionAsItStands) {
    window.notebook->setCurrentIndex(1);
    ui::ChordProgressionTab* tab = window.chord_tab;
    QTest::mouseClick(tab->generate_button, Qt::LeftButton);
    QTest::mouseClick(tab->up_button, Qt::LeftButton);  // into Db
    tab->voicing_var->setCurrentIndex(1);
    tab->meter_var->setCurrentIndex(1);  // 3/4
    tab->bpm_var->setText(QStringLiteral("75"));
    QTemporaryDir dir;
    dialogs.save_answers = {dir.filePath(QStringLiteral("score.musicxml"))};
    QTest::mouseClick(tab->musicxml_button, Qt::LeftButton);
    QFile file(dir.filePath(QStringLiteral("score.musicxml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              formats::build_musicxml({tab->editor->sheet().chords, theory::Voicing::smooth,
                                       theory::Meter::three_four, 75, "Db"}));
    EXPECT_EQ(tab->editor->sheet().key, "Db");
}

}  // namespace
