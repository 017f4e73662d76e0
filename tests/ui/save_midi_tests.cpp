// Saving: where to, with the suffix and the question before replacing, and every way a write can
// fail, the old file kept and nothing left behind.
#include <gtest/gtest.h>

#include "support/lead_sheets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "doubles/recording_dialogs.h"
#include "formats/midi_file.h"
#include "support/file_failures.h"
#include "support/run_program.h"
#include "ui/files/file_reason.h"
#include "ui/files/save.h"

namespace {

using support::AsUnprivilegedUser;
using support::FileSizeLimit;
using support::read_all;
using support::write_file;

// Runs ui::save_midi against a real temporary folder, with scripted dialogs in the user's place,
// then checks both the bytes on disk and what the dialogs recorded. A test queues its answers
// before the call, and the boxes shown are read back by index, so the order of the saves decides
// the order of the checks. Failures are provoked for real: folder permissions, a file size limit
// and a sticky folder, with the save run as an unprivileged user where the rights matter. Two
// tests hand a MIDI file to a Python script that reads it back, and the last one checks the
// wording of ui::file_reason by itself.
class SaveMidi : public testing::Test {
protected:
    QTemporaryDir dir;
    doubles::RecordingDialogs dialogs;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(SaveMidi, WritesTheFileAndSaysWhere) {
    const QString target = path("song.mid");
    dialogs.save_answers = {target};
    ui::save_midi(support::generated("C Dm"), 90, "ギター", dialogs);

    // The size is asserted, not just expected, because the next lines index into the list: with no
    // question asked, the test has to stop here.
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].default_suffix, "mid");
    EXPECT_EQ(dialogs.asked[0].filter, "MIDIファイル (*.mid)");
    // The expected bytes come from the same builder with plain values, so this pins what save_midi
    // passes on: both chords, program 24 for the name ギター, and the tempo 90.
    const formats::Bytes expected = formats::build_midi_file({"C", "Dm"}, 24, 90);
    // The length is given because MIDI data contains zero bytes, and a QByteArray made from the
    // pointer alone would end at the first of them.
    EXPECT_EQ(read_all(target), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                           static_cast<qsizetype>(expected.size())));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::information);
    EXPECT_EQ(dialogs.shown[0].title, "保存完了");
    EXPECT_EQ(dialogs.shown[0].text, target + " に保存しました。");
}

// The typed name "song" turns into song.mid, a file the save dialog never asked about, so
// save_midi has to ask for itself. After a No it opens the dialog again rather than giving up,
// which is why a single call uses up two save answers here.
TEST_F(SaveMidi, ANameWithoutTheSuffixGetsItAndAnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    write_file(path("song.mid"), "previous");
    write_file(path("song"), "not a MIDI file");  // what the dialog asked about
    // No: the dialog comes back for another name, and the user gives "other".
    dialogs.save_answers = {path("song"), path("other")};
    dialogs.confirm_answers = {false};
    ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);
    EXPECT_EQ(read_all(path("song.mid")), "previous");
    EXPECT_TRUE(read_all(path("other.mid")).startsWith("MThd"));
    // The file named exactly as typed stays as it was: the suffix is added before anything is
    // written.
    EXPECT_EQ(read_all(path("song")), "not a MIDI file");
    // Two boxes for one call: the question about song.mid, then the notice that other.mid was
    // saved. "other" raised no question, since other.mid did not exist yet.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::question);
    EXPECT_EQ(dialogs.shown[0].title, "上書きの確認");
    EXPECT_EQ(dialogs.shown[0].text, path("song.mid") + " はすでに存在します。\n置き換えますか？");
    EXPECT_EQ(dialogs.shown[1].text, path("other.mid") + " に保存しました。");

    // Yes: it is replaced. A name with a suffix of its own is the dialog's business.
    dialogs.shown.clear();
    dialogs.save_answers = {path("song")};
    dialogs.confirm_answers = {true};
    ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);
    EXPECT_TRUE(read_all(path("song.mid")).startsWith("MThd"));
    // other.mid exists by now, from the first save, yet no question of save_midi's own may follow:
    // this name already had its suffix, so the file the dialog saw is the file written.
    dialogs.save_answers = {path("other.mid")};
    ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);
    // Counted over the last two saves, as the list was cleared before them: one question for
    // "song", none for "other.mid".
    EXPECT_EQ(std::count_if(
                  dialogs.shown.begin(), dialogs.shown.end(),
                  [](const doubles::Shown& s) { return s.box == doubles::Shown::Box::question; }),
              1);
}

TEST_F(SaveMidi, CancellingWritesAndShowsNothing) {
    // An empty optional stands for a dialog closed without a name.
    dialogs.save_answers = {std::nullopt};
    ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SaveMidi, AFolderThatCannotBeWrittenShowsAnErrorAndLeavesNoFile) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    // Without a write bit no entry can be added to the folder, neither the song nor a temporary
    // file beside it.
    QFile::setPermissions(path("locked"),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const QString missing_folder = path("no/such/folder/song.mid");
    const QString locked = path("locked/song.mid");
    dialogs.save_answers = {missing_folder, locked};
    // The first save takes the first answer. It needs no change of user, for a folder that is not
    // there fails whoever asks.
    ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);
    {
        // Root is not held back by permission bits, so under root the locked folder would accept
        // the file. The block limits the change of user to this one save.
        AsUnprivilegedUser unprivileged;
        ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);
    }
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // Box 0 belongs to the missing folder and box 1 to the locked one, in the order of the queued
    // answers.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(dialogs.shown[i].box, doubles::Shown::Box::error);
        EXPECT_EQ(dialogs.shown[i].title, "保存エラー");
        EXPECT_TRUE(dialogs.shown[i].text.startsWith((i == 0 ? missing_folder : locked) +
                                                     " に保存できませんでした。"))
            << dialogs.shown[i].text.toStdString();
    }
    // Said in Japanese, not in the system's English.
    EXPECT_TRUE(dialogs.shown[0].text.endsWith("理由: そのフォルダーまたはファイルがありません。"))
        << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(dialogs.shown[1].text.endsWith("理由: アクセスする権限がありません。"))
        << dialogs.shown[1].text.toStdString();
    EXPECT_FALSE(QFile::exists(missing_folder));
    EXPECT_FALSE(QFile::exists(locked));
    // Looks at the whole folder, not just at song.mid, so a temporary file left under another name
    // would show too.
    EXPECT_TRUE(QDir(path("locked")).isEmpty());
}

// One save fails and one succeeds, each over an old file with the same content. The first file
// grants writing while its folder does not, so the expected error has to come from the folder: a
// replacement needs a new entry there.
TEST_F(SaveMidi, ReplacesAnExistingFileOnlyWhenTheWriteSucceeds) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString kept = path("locked/old.mid");
    const QString replaced = path("old.mid");
    // Both files are made before the folder is locked; afterwards an ordinary user could not
    // create the first one.
    for (const QString& p : {kept, replaced}) {
        QFile file(p);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("previous");
    }
    QFile::setPermissions(path("locked"),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // Changing a file's mode takes ownership of it and the right to enter its folder, not to write
    // there, so this still works after the lock.
    QFile::setPermissions(
        kept, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    dialogs.save_answers = {kept, replaced};
    {
        AsUnprivilegedUser unprivileged;
        ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);
    }
    // The second answer is used with the test's own rights again, in a folder that can be written.
    ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);

    EXPECT_EQ(read_all(kept), "previous");
    EXPECT_TRUE(read_all(replaced).startsWith("MThd"));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::error);
    EXPECT_EQ(dialogs.shown[1].box, doubles::Shown::Box::information);
}

TEST_F(SaveMidi, AWriteThatFailsOnlyWhenFlushedKeepsTheOldFileAndSaysSo) {
    const QString target = path("song.mid");
    // Written before the limit is set, as a limit of 0 would stop this write as well.
    write_file(target, "previous");
    dialogs.save_answers = {target};
    {
        FileSizeLimit no_room(0);  // a small write is only buffered, and fails when flushed
        ui::save_midi(support::generated("C Dm"), 90, "ピアノ", dialogs);
    }
    EXPECT_EQ(read_all(target), "previous");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].box, doubles::Shown::Box::error);
    EXPECT_EQ(dialogs.shown[0].title, "保存エラー");
    EXPECT_EQ(dialogs.shown[0].text,
              target + " に保存できませんでした。\n理由: ファイルが大きすぎます。");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"song.mid"});  // no leftovers
}

TEST_F(SaveMidi, ARenameThatFailsKeepsTheOldFileAndSaysSo) {
    // The old file has to belong to one user and the save to run as another. Only root can arrange
    // that, so for anyone else the test is skipped and does not count as failed.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to leave a file owned by someone else in a shared folder";
    }
    // A shared folder with the sticky bit (as /tmp): anyone may add files, but only a file's owner
    // may replace it. Opening and writing the temporary file succeed; only the rename fails.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
    // 01777 is the sticky bit, 01000, with read, write and enter for everyone, 0777. The 0755 on
    // the folder above is needed because QTemporaryDir makes it for its owner alone, and others
    // could not reach this one.
    ASSERT_EQ(chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
    const QString target = path("shared/song.mid");
    write_file(target, "previous");
    // Everyone may write the old file, so its own mode cannot be what makes the save fail.
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0666), 0);
    dialogs.save_answers = {target};
    {
        AsUnprivilegedUser unprivileged;
        ui::save_midi(support::generated("C"), 90, "ピアノ", dialogs);
    }
    EXPECT_EQ(read_all(target), "previous");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "保存エラー");
    // The temporary file must be gone. The sticky bit does not prevent that, since the user who
    // saved owns it and may delete it.
    EXPECT_EQ(QDir(path("shared")).entryList(QDir::Files), QStringList{"song.mid"});
}

TEST_F(SaveMidi, AnIndependentReaderSeesTheEvents) {
    const QString target = path("read-back.mid");
    dialogs.save_answers = {target};
    ui::save_midi(support::generated("C Dm9"), 120, "フルート", dialogs);

    const support::ProgramResult reader =
        support::run_program(SYSTEM_PYTHON, {READ_MIDI_SCRIPT, target});
    ASSERT_EQ(reader.exit_code, 0);
    // Each line is a tick, the event and its values; for a note these are channel, number and
    // velocity. At tempo 120 a beat lasts 60,000,000 / 120 = 500,000 microseconds, and with 480
    // ticks a beat the second chord starts at 480. The first chord's notes end ahead of the next
    // chord's start on that same tick.
    const QString expected =
        "type=0 tracks=1 ticks=480\n"
        "0 set_tempo 500000\n"
        "0 program_change 0 73\n"
        "0 note_on 0 60 64\n0 note_on 0 64 64\n0 note_on 0 67 64\n"
        "480 note_off 0 60 64\n480 note_off 0 64 64\n480 note_off 0 67 64\n"
        "480 note_on 0 62 64\n480 note_on 0 66 64\n480 note_on 0 69 64\n"
        "480 note_on 0 72 64\n480 note_on 0 76 64\n"
        "960 note_off 0 62 64\n960 note_off 0 66 64\n960 note_off 0 69 64\n"
        "960 note_off 0 72 64\n960 note_off 0 76 64\n"
        "960 end_of_track\n";
    EXPECT_EQ(QString::fromUtf8(reader.output), expected);
}

TEST_F(SaveMidi, LengthsAndAPatternAreReadBackByAnIndependentReader) {
    // C for two beats as an arpeggio, an eighth (240 ticks) a note, each held to the chord's end
    // or until struck again; then G for half a beat, its three notes within it.
    theory::SheetChords chords = support::generated("C G");
    // Four half beats are 4 x 240 = 960 ticks, and the single half beat below is 240, so the file
    // ends at 1200.
    chords[0].half_beats = 4;
    chords[1].half_beats = 1;
    // The builder is called directly, without save_midi or a dialog, so that lengths, voicing and
    // pattern can be set here.
    const formats::Bytes bytes = formats::build_midi_file(
        chords, 0, 120, theory::Voicing::as_spelled, theory::Pattern::arpeggio);
    const QString target = path("pattern.mid");
    write_file(target, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size())));
    const support::ProgramResult reader =
        support::run_program(SYSTEM_PYTHON, {READ_MIDI_SCRIPT, target});
    ASSERT_EQ(reader.exit_code, 0);
    // C plays 60, 64 and 67 at 0, 240 and 480, then starts over with 60 at 720, whose first
    // sounding is ended just before. G has 240 ticks for three notes, so they come 240 / 3 = 80
    // apart, at 960, 1040 and 1120, and end together at 1200.
    EXPECT_EQ(QString::fromUtf8(reader.output),
              "type=0 tracks=1 ticks=480\n"
              "0 set_tempo 500000\n"
              "0 program_change 0 0\n"
              "0 note_on 0 60 64\n240 note_on 0 64 64\n480 note_on 0 67 64\n"
              "720 note_off 0 60 64\n720 note_on 0 60 64\n"
              "960 note_off 0 64 64\n960 note_off 0 67 64\n960 note_off 0 60 64\n"
              "960 note_on 0 67 64\n1040 note_on 0 71 64\n1120 note_on 0 74 64\n"
              "1200 note_off 0 67 64\n1200 note_off 0 71 64\n1200 note_off 0 74 64\n"
              "1200 end_of_track\n");
}

TEST(FileReason, TheCommonReasonsAreSaidInJapaneseAndAnyOtherWithTheSystemsWords) {
    // EACCES and EPERM are separate errors with separate system wordings, but lead to the same
    // sentence.
    const struct {
        int error;
        const char* said;
    } cases[] = {
        {EROFS, "読み取り専用の場所なので、書き込めません。"},
        {ENOSPC, "ディスクの空き容量が足りません。"},
        {EDQUOT, "ディスクの使用量の上限に達しています。"},
        {EACCES, "アクセスする権限がありません。"},
        {EPERM, "アクセスする権限がありません。"},
        {ENOENT, "そのフォルダーまたはファイルがありません。"},
        {EFBIG, "ファイルが大きすぎます。"},
    };
    for (const auto& c : cases) {
        // As Qt words it, and as the C library does.
        EXPECT_EQ(ui::file_reason(qt_error_string(c.error)), QString::fromUtf8(c.said)) << c.error;
        // file_reason is given only a text, never the error number, so it has to know an error by
        // its words. Qt and the C library may word the same error differently, and both have to
        // lead to the same sentence.
        EXPECT_EQ(ui::file_reason(QString::fromLocal8Bit(std::strerror(c.error))),
                  QString::fromUtf8(c.said))
            << c.error;
    }
    // An error outside the table keeps the system's words, in brackets after a general Japanese
    // phrase, so the detail is not lost.
    EXPECT_EQ(ui::file_reason(qt_error_string(EIO)),
              "システムのエラーです（" + qt_error_string(EIO) + "）。");
}

}  // namespace
