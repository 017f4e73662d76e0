// The progression document: every field and every way a chord is written comes back as it was,
// the text is one a person can read and write, and every malformed document is refused with its
// line and reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "formats/document.h"
#include "theory/chord_text.h"
#include "theory/lead_sheet.h"
#include "theory/progression.h"

namespace {

using formats::Document;
using formats::DocumentError;
using theory::SheetChord;

// The names read_document accepts as instruments in these tests. A document naming another one is
// refused, as the チェンバロ case shows, so document() and the tests that set an instrument must take
// theirs from here.
constexpr std::array<std::string_view, 3> INSTRUMENTS{"ピアノ", "オルガン", "フルート"};

// Reads a document that the test expects to be accepted. A refusal is recorded as a failure with
// its line and reason, and the empty Document returned then makes the caller's comparison fail
// too, without ending the test.
Document read(std::string_view text) {
    auto read = formats::read_document(text, INSTRUMENTS);
    // Asked for before std::get below, which would throw if the variant held an error.
    if (const auto* error = std::get_if<DocumentError>(&read)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->what << "\n" << text;
        return {};
    }
    return std::get<Document>(read);
}

// The symbol must be one read_chord knows, for the result is dereferenced unchecked. Lengths count
// half beats, so the default 2 is one beat, the length the written form leaves out.
SheetChord typed(std::string_view symbol, int half_beats = 2) {
    SheetChord chord = *theory::read_chord(symbol);
    chord.half_beats = half_beats;
    return chord;
}

// A document of plain settings, so that each test sets only the fields it is about. The tempo is
// text rather than a number, which lets full-width digits come back as they were typed.
Document document(theory::SheetChords chords, std::string key = "C") {
    return {{std::move(key), std::move(chords)},
            "120",
            theory::Meter::four_four,
            theory::Voicing::as_spelled,
            theory::Pattern::block,
            "ピアノ"};
}

// A chord is not split at a bar line: in 3/4 the first line holds 1 + 1 + 2 = 4 beats, because the
// A7 that crosses the bar line stays whole and ends the line. Lengths are written in beats, so 3
// half beats become ":1.5" and 2 are left out.
TEST(Document, IsWrittenOneBarALineWithWhatEachSymbolDoesNotSay) {
    SheetChord secondary = typed("A7", 4);
    // Degrees count from 0 here and from 1 in the text, so this 1 is written as "of=2".
    secondary.leads_to = 1;
    SheetChord borrowed = typed("Ab");
    borrowed.borrowed = true;
    SheetChord generated = theory::generated_chord("Dm9");
    generated.half_beats = 1;
    SheetChord flat_root = typed("B/D#", 3);
    // A note is a letter counted from C = 0 and its accidental. Cb sounds as the B of the symbol
    // but is spelled otherwise, so the text needs "root=Cb"; the bass matches the symbol's D# and
    // gets no mark.
    flat_root.root = {0, -1};  // Cb
    flat_root.bass = {1, 1};   // D#, as the table writes it
    Document doc = document({typed("C"), typed("G/B"), secondary, borrowed, generated, flat_root,
                             typed("F", 8), typed("Gsus4", 8)});
    doc.meter = theory::Meter::three_four;
    doc.voicing = theory::Voicing::smooth;
    doc.pattern = theory::Pattern::bass_and_chord;
    doc.tempo = "９０";
    doc.instrument = "フルート";
    EXPECT_EQ(formats::write_document(doc),
              "ongaku-progression 1.0\n"
              "key: C\n"
              "tempo: ９０\n"
              "meter: 3/4\n"
              "voicing: smooth\n"
              "pattern: bass-and-chord\n"
              "instrument: フルート\n"
              "chords:\n"
              "C G/B A7:2[of=2]\n"
              "Ab[borrowed] Dm9:0.5[generator] B/D#:1.5[root=Cb]\n"
              "F:4\n"
              "Gsus4:4\n"
              "end\n");
    // The text alone does not show that its marks and left-out lengths are understood again, so
    // the same document is also read back and compared whole.
    EXPECT_EQ(read(formats::write_document(doc)), doc);
}

// Three groups of documents make the round trip: hand-made edge cases, each meter with each of the
// four patterns, and generated progressions moved through twelve keys.
TEST(Document, EveryFieldAndEveryChordComesBackAsItWas) {
    SheetChord fb_bass = typed("C/E");
    // A respelling has to keep the pitch: Fb is the E of C/E, and C## below is the D of the
    // symbol. One that changes it is refused, as "C[root=Db]" is in the last test.
    fb_bass.bass = {3, -1};  // Fb
    SheetChord double_sharp = typed("D");
    double_sharp.root = {0, 2};  // C##
    // Generated, over a bass and leading to a degree at once, so that several marks must survive
    // on one chord. The 0 is a real degree, the first, and must not be taken for "none".
    SheetChord generated_over_bass = theory::with_bass(theory::generated_chord("G13"), {{3, 0}});
    generated_over_bass.leads_to = 0;
    // The first document has no chords, which is allowed. The second reaches both ends of the
    // length range: 1 half beat is 0.5 beats and 64 are 32.
    std::vector<Document> documents{
        document({}),
        document({typed("Cm7b5"), typed("C6/9", 5), typed("Bbm(maj7)/Ab", 1), typed("F#7#5#9", 64),
                  fb_bass, double_sharp, generated_over_bass}),
    };
    for (const theory::MeterName& meter : theory::METERS) {
        for (const theory::Pattern pattern :
             {theory::Pattern::block, theory::Pattern::arpeggio, theory::Pattern::bass_and_chord,
              theory::Pattern::strum}) {
            Document doc = document({typed("C"), typed("F", 6), typed("G", 1)}, "Ebm");
            doc.meter = meter.meter;
            doc.pattern = pattern;
            doc.voicing = theory::Voicing::smooth;
            doc.instrument = "オルガン";
            doc.tempo = "60000";
            documents.push_back(doc);
        }
    }
    // Everything the generator writes, in every key it can be moved to.
    std::mt19937 random(3);
    // The generator's seed is fixed, so a failure comes back on the next run. One random sequence
    // runs through all the keys and modes, so changing the order of these loops changes which
    // progressions are tested.
    for (const auto& diatonic : theory::DIATONIC_CHORDS) {
        for (std::string_view mode : theory::MODES) {
            const theory::LeadSheet sheet{
                std::string(diatonic.key),
                theory::generated_chords(theory::generate_progression(
                    diatonic.key, theory::PROGRESSIONS[0].style, mode, random))};
            // 0 keeps the sheet in its own key and 11 is the last new one, since 12 semitones
            // would be the octave.
            for (int semitones = 0; semitones < 12; ++semitones) {
                Document doc = document({});
                doc.sheet = theory::transpose(sheet, semitones);
                documents.push_back(doc);
            }
        }
    }
    // Taken by value because the chords are replaced before writing. A generated chord that the
    // vocabulary reads alike comes back as a typed one, so comparing with the unreduced chords
    // would fail.
    for (Document doc : documents) {
        // Kept as the same chords: the generator's C as the vocabulary's, its Dm9 as its own.
        std::ranges::transform(doc.sheet.chords, doc.sheet.chords.begin(), formats::plain_reading);
        EXPECT_EQ(read(formats::write_document(doc)), doc) << formats::write_document(doc);
    }
}

// Covers what is tolerated: a byte order mark, CRLF line ends, a later minor version, comments,
// blank lines, fields in another order, an unknown field, bar lines, an unknown mark on a chord,
// and text after "end".
TEST(Document, ReadsWhatAPersonWritesByItsRules) {
    const Document doc = read(
        "\xEF\xBB\xBFongaku-progression 1.7\r\n"
        "# 練習用\r\n"
        "\r\n"
        "instrument: オルガン\r\n"
        "  tempo:  １２０  \r\n"
        "key: Am\r\n"
        "composer: 誰か\r\n"  // a field this version does not know
        "pattern: strum\r\n"
        "meter: 6/8\r\n"
        "voicing: as-spelled\r\n"
        "chords:\r\n"
        "| Am:1.5  Dm7[fermata] | E7:3 |\r\n"
        "\r\n"
        "# the last bar\r\n"
        "Am:6.0 G13[generator] C[generator]\r\n"
        "end\r\n"
        "what follows the end is not read\r\n");
    // "Am:1.5" gives 3 half beats and "Am:6.0" gives 12. The unknown "[fermata]" leaves a plain
    // Dm7, and of the two chords marked as the generator's only G13 stays so, while C becomes the
    // vocabulary's.
    Document expected = document({typed("Am", 3), typed("Dm7"), typed("E7", 6), typed("Am", 12),
                                  theory::generated_chord("G13"), typed("C")},
                                 "Am");
    // The spaces around the value are dropped, but its full-width digits are kept.
    expected.tempo = "１２０";
    expected.instrument = "オルガン";
    expected.pattern = theory::Pattern::strum;
    expected.meter = theory::Meter::six_eight;
    EXPECT_EQ(doc, expected);
}

TEST(Document, RefusesWhatIsNotADocumentNamingTheLineAndTheReason) {
    const std::string head =
        "ongaku-progression 1.0\nkey: C\ntempo: 120\nmeter: 4/4\nvoicing: as-spelled\n"
        "pattern: block\ninstrument: ピアノ\nchords:\n";  // the chords begin on line 9
    // The loop's "<=" makes one chord more than MAX_CHORDS, the smallest number that is refused.
    const std::string too_many = [] {
        std::string line;
        for (std::size_t i = 0; i <= theory::MAX_CHORDS; ++i) {
            line += "C ";
        }
        return line;
    }();
    const struct {
        std::string text;
        // Counted from 1. A missing field is reported at the "chords:" line, where the fields end,
        // and a text that breaks off at its last line. 0 stands for the file as a whole, when it
        // is too large.
        std::size_t line;
        // The whole message, including the quoted input. The long instrument name shows how that
        // is tidied: two control characters become "?", and its 42 characters are cut to 32 and an
        // ellipsis.
        std::string what;
    } cases[] = {
        {"", 1, "音楽アプリのコード進行ファイルではありません"},
        {"MThd\0\0\0\6", 1, "音楽アプリのコード進行ファイルではありません"},
        {"ongaku-progressions 1.0\n", 1, "音楽アプリのコード進行ファイルではありません"},
        {"ongaku-progression 2.0\nkey: C\n", 1,
         "新しい版（2.0）のファイルで、この版では開けません"},
        {"ongaku-progression 1\n", 1, "版「1」を読めません"},
        {"ongaku-progression 0.9\n", 1, "版「0.9」を読めません"},
        {"ongaku-progression 1.0\nkey: C\ntempo: 120\n", 3,
         "「chords:」がありません（途中で切れています）"},
        {head + "C G\nAm", 10, "「end」がありません（途中で切れています）"},
        {head + "C Xyz\nend\n", 9, "不明なコード「Xyz」"},
        {head + "C\nG:0.25\nend\n", 10, "長さ「0.25」は0.5から32までの0.5刻みの拍数ではありません"},
        {head + "C:33\nend\n", 9, "長さ「33」は0.5から32までの0.5刻みの拍数ではありません"},
        {head + "C:0\nend\n", 9, "長さ「0」は0.5から32までの0.5刻みの拍数ではありません"},
        {head + "C[of=8]\nend\n", 9, "「of=8」の度数は1から7までです"},
        {head + "C[root=H]\nend\n", 9, "「root=H」は音名ではありません"},
        {head + "C[root=Db]\nend\n", 9, "「root=Db」はCの根音ではありません"},
        {head + "C[bass=E]\nend\n", 9, "「bass=E」はCのベースではありません"},
        {head + "C[generator\nend\n", 9, "不明なコード「C[generator」"},
        {head + "Cxyz[generator]\nend\n", 9, "不明なコード「Cxyz[generator]」"},
        {head + too_many + "\nend\n", 9, "コードが多すぎます（32個まで）"},
        {"ongaku-progression 1.0\nkey: C\nkey: G\n", 3, "「key」が2度あります"},
        {"ongaku-progression 1.0\nkey: C\nchords: C G\nend\n", 3,
         "コードは「chords:」の次の行から書きます"},
        {"ongaku-progression 1.0\nキー: C\n", 2, "「キー: C」を読めません"},
        {"ongaku-progression 1.0\nkey: C\nchords:\nend\n", 3, "「tempo」がありません"},
        {"ongaku-progression 1.0\nkey: H\ntempo: 120\nmeter: 4/4\nvoicing: smooth\n"
         "pattern: block\ninstrument: ピアノ\nchords:\nend\n",
         2, "キー「H」は調ではありません"},
        {"ongaku-progression 1.0\nkey: C\ntempo: 3\nmeter: 4/4\nvoicing: smooth\n"
         "pattern: block\ninstrument: ピアノ\nchords:\nend\n",
         3, "テンポ「3」は4から60000までの整数ではありません"},
        {"ongaku-progression 1.0\nkey: C\ntempo: 60001\nmeter: 4/4\nvoicing: smooth\n"
         "pattern: block\ninstrument: ピアノ\nchords:\nend\n",
         3, "テンポ「60001」は4から60000までの整数ではありません"},
        {"ongaku-progression 1.0\nkey: C\ntempo: 120\nmeter: 5/4\nvoicing: smooth\n"
         "pattern: block\ninstrument: ピアノ\nchords:\nend\n",
         4, "拍子「5/4」を知りません"},
        {"ongaku-progression 1.0\nkey: C\ntempo: 120\nmeter: 4/4\nvoicing: drop-2\n"
         "pattern: block\ninstrument: ピアノ\nchords:\nend\n",
         5, "ボイシング「drop-2」を知りません"},
        {"ongaku-progression 1.0\nkey: C\ntempo: 120\nmeter: 4/4\nvoicing: smooth\n"
         "pattern: waltz\ninstrument: ピアノ\nchords:\nend\n",
         6, "伴奏「waltz」を知りません"},
        {"ongaku-progression 1.0\nkey: C\ntempo: 120\nmeter: 4/4\nvoicing: smooth\n"
         "pattern: block\ninstrument: チェンバロ\nchords:\nend\n",
         7, "楽器「チェンバロ」を知りません"},
        {"ongaku-progression 1.0\nkey: C\ntempo: 120\nmeter: 4/4\nvoicing: smooth\n"
         "pattern: block\ninstrument: \x01\x02" +
             std::string(40, 'x') + "\nchords:\nend\n",
         7, "楽器「??" + std::string(30, 'x') + "…」を知りません"},
        {std::string(formats::MOST_DOCUMENT_BYTES + 1, '#'), 0,
         "ファイルが大きすぎます（1 MBまで）"},
    };
    for (const auto& c : cases) {
        const auto read = formats::read_document(c.text, INSTRUMENTS);
        // Must be an ASSERT, since std::get below would throw on a document that was accepted.
        // Only the first 200 bytes are printed, as one case is over a megabyte long.
        ASSERT_TRUE(std::holds_alternative<DocumentError>(read)) << c.text.substr(0, 200);
        EXPECT_EQ(std::get<DocumentError>(read), (DocumentError{c.line, c.what}))
            << c.text.substr(0, 200);
    }
}

}  // namespace
