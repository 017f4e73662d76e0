// The chord progression tab: its defaults, generating, the numerals, warnings, playing and saving
// what is shown, and reading the tempo.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "formats/midi_file.h"
#include "support/chord_tab.h"
#include "ui/chords/bpm.h"

namespace {

using doubles::off;
using doubles::on;
using doubles::program;
using doubles::Sent;
using support::ChordTabFixture;

// Drives the chord tab through its widgets and checks what the user would see, hear or find on
// disk. The tests set the combo boxes and the tempo text, click a button, then compare the labels,
// the messages in out, the boxes recorded in dialogs and the deadlines of a fake clock. Play and
// the two save buttons work on the progression shown, so a test generates one first or expects a
// warning. A path must be put in save_answers before the save click that uses it. The ParseBpm
// test calls the tempo parser directly, without the tab.
class ChordTabTest : public ChordTabFixture<doubles::FakeClock::Mode::free_running> {};

TEST_F(ChordTabTest, StartsWithTheDefaultsAndNoProgression) {
    EXPECT_EQ(items(tab.key_var), (QStringList{"C", "G", "Am", "F"}));
    EXPECT_EQ(items(tab.style_var), (QStringList{"ポップ", "ジャズ", "ブルース"}));
    EXPECT_EQ(items(tab.mode_var), (QStringList{"スタイル固定", "ランダム", "拡張コード"}));
    EXPECT_EQ(tab.key_var->currentText(), "C");
    EXPECT_EQ(tab.style_var->currentText(), "ポップ");
    EXPECT_EQ(tab.mode_var->currentText(), "スタイル固定");
    EXPECT_EQ(tab.bpm_var->text(), "90");
    EXPECT_EQ(tab.result_var->text(), "");
    EXPECT_FALSE(tab.key_var->isEditable());
}

TEST_F(ChordTabTest, GenerateShowsTheProgressionJoinedByArrows) {
    click(tab.generate_button);
    EXPECT_EQ(tab.result_var->text(), "C → G → Am → F");
    tab.key_var->setCurrentText("Am");
    tab.style_var->setCurrentText("ジャズ");
    click(tab.generate_button);
    // Both choices count: the jazz pattern starts on the second degree, which in Am is Bdim, where
    // the pop line in C started on C.
    EXPECT_EQ(tab.result_var->text(), "Bdim → Em → Am → F");
}

TEST_F(ChordTabTest, NumeralsFollowTheShownProgressionAndAScreenReaderReadsThem) {
    EXPECT_EQ(tab.numerals_var->text(), "");
    click(tab.generate_button);
    EXPECT_EQ(tab.numerals_var->text(), "I → V → vi → IV");
    tab.key_var->setCurrentText("Am");  // nothing changes until the next generate
    EXPECT_EQ(tab.numerals_var->text(), "I → V → vi → IV");
    click(tab.generate_button);
    EXPECT_EQ(tab.result_var->text(), "Am → Em → F → Dm");
    // The pop pattern keeps its degrees 1, 5, 6, 4 and the case follows the chord: Am, Em and Dm
    // are minor and so lower case, F is major.
    EXPECT_EQ(tab.numerals_var->text(), "i → v → VI → iv");
    // Queried after the second generate, so a name left over from the first progression would
    // fail.
    QAccessibleInterface* numerals = QAccessible::queryAccessibleInterface(tab.numerals_var);
    ASSERT_NE(numerals, nullptr);
    EXPECT_EQ(numerals->text(QAccessible::Name), "i → v → VI → iv");
}

TEST_F(ChordTabTest, RandomModeDrawsAFreshLineOfDiatonicChordsEachTime) {
    tab.mode_var->setCurrentText("ランダム");
    // The seven triads of C major, since the key is still the default C.
    const QStringList pool{"C", "Dm", "Em", "F", "G", "Am", "Bdim"};
    QStringList lines;
    for (int i = 0; i < 5; ++i) {
        click(tab.generate_button);
        // The separator includes its spaces; without them the chord names would keep blanks and
        // not be found in the pool.
        const QStringList chords = tab.result_var->text().split(" → ");
        EXPECT_GE(chords.size(), 4);
        EXPECT_LE(chords.size(), 8);
        for (const QString& chord : chords) {
            EXPECT_TRUE(pool.contains(chord)) << chord.toStdString();
        }
        lines << tab.result_var->text();
    }
    lines.removeDuplicates();
    // Draws may repeat; only five identical lines in a row fail.
    EXPECT_GT(lines.size(), 1);
}

TEST_F(ChordTabTest, PlayAndSaveWithoutAProgressionOnlyWarn) {
    click(tab.play_button);
    click(tab.save_button);
    click(tab.wav_button);
    // One warning for each click. This stops the test if the count is wrong, before the loop
    // checks each box.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    for (const doubles::Shown& shown : dialogs.shown) {
        EXPECT_EQ(shown.box, doubles::Shown::Box::warning);
        EXPECT_EQ(shown.title, "警告");
        EXPECT_EQ(shown.text, "コード進行を生成してください。");
    }
    // The warning replaces the action: nothing reaches the output and no question is put to the
    // user.
    EXPECT_TRUE(out.sent.empty());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(dialogs.asked_among.empty());
}

TEST_F(ChordTabTest, PlayPlaysTheShownProgressionWithThePianoInstrument) {
    click(tab.generate_button);
    tab.key_var->setCurrentText("F");  // changing the key does not change what is shown
    piano.inst_combo->setCurrentText("フルート");
    // Drops whatever the setup sent, so that front() below is the first message of this playback.
    out.sent.clear();
    tab.bpm_var->setText("120");
    click(tab.play_button);
    ASSERT_TRUE(finished());

    EXPECT_EQ(out.sent.front(), program(73));
    // Three notes a chord, as spelled: C is 60 64 67, G 67 71 74, Am 69 72 76 and F 65 69 72. The
    // key F chosen above has no part in it.
    EXPECT_EQ(notes_on(), (std::vector<int>{60, 64, 67, 67, 71, 74, 69, 72, 76, 65, 69, 72}));
    // four chords at 120 BPM last two seconds
    EXPECT_EQ(out.sent.back(), off(72, 100, 2000));
    // One wait for each chord, not one for each note.
    EXPECT_EQ(clock.deadlines().size(), 4u);
    EXPECT_EQ(tab.play_button->text(), "再生");
    EXPECT_EQ(tab.result_var->text(), "C → G → Am → F");
}

TEST_F(ChordTabTest, SaveWritesTheShownProgressionWithThePianoInstrument) {
    QTemporaryDir dir;
    const QString path = dir.filePath("progression.mid");
    piano.inst_combo->setCurrentText("ギター");
    click(tab.generate_button);
    dialogs.save_answers = {path};
    click(tab.save_button);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The instrument number 24 comes from the piano tab's ギター and 90 is the untouched default
    // tempo. The files are compared whole, so a single differing byte fails.
    const formats::Bytes expected = formats::build_midi_file({"C", "G", "Am", "F"}, 24, 90);
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                         static_cast<qsizetype>(expected.size())));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, path + " に保存しました。");
}

struct BpmCase {
    QString text;
    // Empty when the text must be refused.
    std::optional<int> bpm;
};

TEST(ParseBpm, AcceptsTheWholeNumbersThatPlayAndSaveAsTyped) {
    // A file holds the beat in three bytes, at most 16,777,215 microseconds: 4 BPM needs
    // 15,000,000 and fits, 3 BPM needs 20,000,000 and does not. At the other end 60000 BPM is a
    // beat of exactly 1 ms. Leading zeros do not count against the range, while numbers too big
    // for an int are refused rather than wrapped.
    const std::vector<BpmCase> cases{{"90", 90},
                                     {" 120 ", 120},
                                     {"１２０", 120},
                                     {"\u3000９０\u3000", 90},
                                     {"007", 7},
                                     // the slowest a file can hold, and the fastest whose beat
                                     // lasts a millisecond
                                     {"4", 4},
                                     {"3", std::nullopt},
                                     {"1", std::nullopt},
                                     {"600", 600},
                                     {"601", 601},
                                     {"6000", 6000},
                                     {"６０００", 6000},
                                     {"60000", 60000},
                                     {"60001", std::nullopt},
                                     {"000000060000", 60000},
                                     {"2147483648", std::nullopt},
                                     {"99999999999999999999", std::nullopt},
                                     {"", std::nullopt},
                                     {"   ", std::nullopt},
                                     {"abc", std::nullopt},
                                     {"90.5", std::nullopt},
                                     {"90,5", std::nullopt},
                                     {"0", std::nullopt},
                                     {"-5", std::nullopt},
                                     {"+5", std::nullopt},
                                     {"1 2", std::nullopt},
                                     {"٣", std::nullopt}};  // other scripts' digits are not read
    for (const BpmCase& c : cases) {
        EXPECT_EQ(ui::parse_bpm(c.text), c.bpm) << c.text.toStdString();
    }
}

TEST_F(ChordTabTest, AnUnreadableTempoWarnsAndNeitherPlaysNorSaves) {
    click(tab.generate_button);
    for (const char* text : {"", "abc", "90.5", "0", "-120", "3", "60001", "3000000000"}) {
        tab.bpm_var->setText(text);
        click(tab.play_button);
        click(tab.save_button);
        click(tab.wav_button);
    }
    EXPECT_TRUE(out.sent.empty());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(dialogs.asked_among.empty());
    // Eight texts times three buttons, each click giving its own warning.
    ASSERT_EQ(dialogs.shown.size(), 24u);
    for (const doubles::Shown& shown : dialogs.shown) {
        EXPECT_EQ(shown.title, "警告");
        EXPECT_EQ(shown.text, "BPMには4から60000までの整数を入力してください。");
    }
    tab.bpm_var->setText(" ６０ ");
    click(tab.play_button);
    ASSERT_TRUE(finished());
    // Full-width digits between spaces read as 60, so four chords of 1000 ms each end at 4000.
    EXPECT_EQ(out.sent.back().at_ms, 4000);
}

TEST_F(ChordTabTest, WritingOrHearingAChordNeedsNoTempoSoAnUnreadableOneWarnsOfNothing) {
    tab.bpm_var->setText("abc");
    click(tab.palette->buttons[0]);  // C, written and heard alone
    // Let the first chord end by itself, or the next one could cut it short and spoil the timing
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.sounding(); }));
    tab.play_chord(0);  // clicked in the line
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.sounding(); }));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(notes_on(), (std::vector<int>{60, 64, 67, 60, 64, 67}));
    // each for a beat of the tempo the form starts with, 90 BPM
    ASSERT_FALSE(out.sent.empty());
    // The last four messages are the final note on and the chord's three note offs, so this is how
    // long the chord was held: 60000 / 90 = 666.67, cut to 666.
    EXPECT_EQ(out.sent.back().at_ms - out.sent[out.sent.size() - 4].at_ms, 666);
    // The tempo is read where it is needed: to play the progression.
    click(tab.play_button);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "BPMには4から60000までの整数を入力してください。");
}

// The file's Set Tempo, in microseconds a beat, read back from the bytes.
std::optional<std::uint32_t> saved_tempo_us(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // The event's status, type and length bytes. The explicit size 3 makes the array exactly these
    // bytes, and the first match is the one read.
    const qsizetype at = bytes.indexOf(QByteArray("\xFF\x51\x03", 3));
    // Three bytes of header and three of tempo must all lie inside the file.
    if (at < 0 || at + 6 > bytes.size()) {
        return std::nullopt;
    }
    // Through an unsigned byte, because a plain char may be signed and a value from 0x80 up would
    // then spread its sign over the higher bits.
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(bytes[at + 3 + i]); };
    // The highest byte comes first: at 600 BPM 01 86 A0 gives 65536 + 34304 + 160 = 100000
    // microseconds.
    return (byte(0) << 16) | (byte(1) << 8) | byte(2);
}

TEST_F(ChordTabTest, TheSlowestAndFastestTemposPlayAndSaveAsTyped) {
    QTemporaryDir dir;
    click(tab.generate_button);
    for (const auto& [bpm, beat_ms] :
         {std::pair{4, 15000}, std::pair{600, 100}, std::pair{6000, 10}, std::pair{60000, 1}}) {
        // The clock keeps the deadlines of earlier rounds, so this round's four are counted from
        // here.
        const std::size_t waits = clock.deadlines().size();
        const auto start = clock.now();
        tab.bpm_var->setText(QString::number(bpm));
        click(tab.play_button);
        ASSERT_TRUE(finished());
        const auto deadlines = clock.deadlines();
        ASSERT_EQ(deadlines.size(), waits + 4);
        // The last deadline is measured from the start of play: at 4 BPM four beats of 15000 ms
        // make 60000 ms.
        EXPECT_EQ(deadlines.back() - start, std::chrono::milliseconds(4 * beat_ms)) << bpm;

        const QString path = dir.filePath(QStringLiteral("%1.mid").arg(bpm));
        dialogs.save_answers = {path};
        click(tab.save_button);
        EXPECT_EQ(saved_tempo_us(path), 60'000'000u / static_cast<unsigned>(bpm)) << bpm;
        // Ties the saved tempo to the beat just heard: at 60000 BPM both are 1 ms, or 1000
        // microseconds.
        EXPECT_EQ(saved_tempo_us(path), 1000u * static_cast<unsigned>(beat_ms)) << bpm;
    }
    EXPECT_EQ(dialogs.shown.size(), 4u);  // the saves, and no warning
}

}  // namespace
