// Saving as audio: where to and as what, the progress of a long render and leaving it, and every
// way a write can fail, the old file kept and nothing left behind.
#include <gtest/gtest.h>

#include "support/lead_sheets.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cmath>

#include "audio/render.h"
#include "doubles/recording_dialogs.h"
#include "support/chord_tab.h"
#include "support/file_failures.h"
#include "support/sound_file.h"
#include "ui/files/save_audio.h"

namespace {

using support::AsUnprivilegedUser;
using support::FileSizeLimit;
using support::read_all;
using support::write_file;
using Box = doubles::Shown::Box;

// The file the voiced chords render to, made here as the save makes it: from a fresh
// synthesizer.
QByteArray rendered(const std::vector<std::vector<int>>& voiced, int program, int bpm,
                    const QString& path) {
    auto synth = audio::FluidSynthOutput::offline(audio::AUDIO_FILE_RATE);
    synth->load_soundfont(audio::DEFAULT_SOUNDFONT);
    audio::AudioFile file;
    EXPECT_EQ(file.open(path, audio::AudioFormat::wav, audio::AUDIO_FILE_RATE), std::nullopt);
    std::atomic<double> share{0};
    EXPECT_EQ(audio::render_to_file(*synth, voiced, program, bpm, file, {}, share).kind,
              audio::RenderResult::Kind::complete);
    EXPECT_EQ(file.commit(), std::nullopt);
    return read_all(path);
}

// libsndfile's name for what the file holds, or 0 when it cannot read it.
int format_of(const QString& path) {
    return support::read_sound(path).info.format;
}

constexpr int WAV = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int FLAC = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

// A progression that takes half a minute to render: 128 chords at 4 BPM, 32 minutes of sound.
// Left, a render must stop at once: one that ran to its end would hold up the tests that leave it
// past the hang guard's minute.
const theory::SheetChords LONG(128, theory::generated_chord("C"));

class SaveAudio : public testing::Test {
protected:
    QTemporaryDir dir;
    doubles::RecordingDialogs dialogs;
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList files(const QString& folder = {}) const {
        return QDir(folder.isEmpty() ? dir.path() : path(folder)).entryList(QDir::Files);
    }
    void save(const theory::SheetChords& chords = support::generated("C"), int bpm = 600) {
        ui::save_audio(chords, bpm, "ピアノ", dialogs, theory::Voicing::as_spelled,
                       theory::Pattern::block);
    }
    // The one box shown says the save to `target` failed, and why.
    void expect_failure_told(const QString& target) {
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].box, Box::error);
        EXPECT_EQ(dialogs.shown[0].title, "保存エラー");
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(target + " に保存できませんでした。\n理由: "))
            << dialogs.shown[0].text.toStdString();
    }
};

TEST_F(SaveAudio, WritesWhatTheChordsRenderToAndSaysWhere) {
    const QString target = path("song.wav");
    dialogs.save_among_answers = {ui::SavePath{target, 0}};
    ui::save_audio(support::generated("C F G"), 90, "ギター", dialogs, theory::Voicing::smooth,
                   theory::Pattern::block);

    ASSERT_EQ(dialogs.asked_among.size(), 1u);
    EXPECT_EQ(dialogs.asked_among[0],
              (QStringList{"WAVファイル (*.wav)", "FLACファイル (*.flac)"}));
    // The guitar (program 24), smoothly voiced, at the tempo as typed.
    EXPECT_EQ(read_all(target),
              rendered(theory::voice(support::generated("C F G"), theory::Voicing::smooth), 24, 90,
                       path("reference.wav")));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].box, Box::information);
    EXPECT_EQ(dialogs.shown[0].title, "保存完了");
    EXPECT_EQ(dialogs.shown[0].text, target + " に保存しました。");
}

TEST_F(SaveAudio, TheKindOfFileFollowsTheSuffixOrElseTheFilterChosen) {
    struct Case {
        QString typed;
        int filter;
        QString saved;
        int format;
    };
    const std::vector<Case> cases{
        {"a.wav", 1, "a.wav", WAV},     // the suffix decides
        {"b.flac", 0, "b.flac", FLAC},  //
        {"C.FLAC", 0, "C.FLAC", FLAC},  // in capitals too
        {"d", 1, "d.flac", FLAC},       // none: the filter's
        {"e", 0, "e.wav", WAV},         //
        {"take.1", 1, "take.1", FLAC},  // another is kept, and the filter decides
        {"take.2", 0, "take.2", WAV},   //
    };
    for (const Case& c : cases) {
        dialogs.save_among_answers = {ui::SavePath{path(c.typed), c.filter}};
        save();
        EXPECT_EQ(format_of(path(c.saved)), c.format) << c.typed.toStdString();
    }
    QStringList saved;
    for (const Case& c : cases) {
        saved << c.saved;
    }
    QStringList found = files();
    std::sort(saved.begin(), saved.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, saved);
    EXPECT_EQ(dialogs.shown.size(), cases.size());
}

TEST_F(SaveAudio, ANameWithoutASuffixGetsOneAndAnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    write_file(path("song.flac"), "previous");
    write_file(path("song"), "not an audio file");  // what the dialog asked about
    // No: the dialog comes back for another name, and the user gives "other".
    dialogs.save_among_answers = {ui::SavePath{path("song"), 1}, ui::SavePath{path("other"), 1}};
    dialogs.confirm_answers = {false};
    save();
    EXPECT_EQ(read_all(path("song.flac")), "previous");
    EXPECT_EQ(read_all(path("song")), "not an audio file");
    EXPECT_EQ(format_of(path("other.flac")), FLAC);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].box, Box::question);
    EXPECT_EQ(dialogs.shown[0].title, "上書きの確認");
    EXPECT_EQ(dialogs.shown[0].text, path("song.flac") + " はすでに存在します。\n置き換えますか？");
    EXPECT_EQ(dialogs.shown[1].text, path("other.flac") + " に保存しました。");

    // Yes: it is replaced.
    dialogs.shown.clear();
    dialogs.save_among_answers = {ui::SavePath{path("song"), 1}};
    dialogs.confirm_answers = {true};
    save();
    EXPECT_EQ(format_of(path("song.flac")), FLAC);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text, path("song.flac") + " に保存しました。");
}

TEST_F(SaveAudio, CancellingTheDialogWritesAndShowsNothing) {
    dialogs.save_among_answers = {std::nullopt};
    save();
    EXPECT_EQ(dialogs.asked_among.size(), 1u);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SaveAudio, WithoutASoundFontABoxSaysSoAndNothingIsAsked) {
    ui::save_audio(support::generated("C"), 90, "ピアノ", dialogs, theory::Voicing::as_spelled,
                   theory::Pattern::block, nullptr, path("missing.sf2").toStdString());
    EXPECT_TRUE(dialogs.asked_among.empty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].box, Box::error);
    EXPECT_EQ(dialogs.shown[0].title, "保存エラー");
    EXPECT_EQ(dialogs.shown[0].text,
              "内蔵シンセサイザーを使えないため、音声ファイルを作れません。\n"
              "SoundFont を読み込めません（no SoundFont at " +
                  path("missing.sf2") + "）。");
}

TEST_F(SaveAudio, ASoundFontThatWillNotLoadIsToldAndTheOldFileKept) {
    write_file(path("broken.sf2"), "RIFF not really");
    write_file(path("song.wav"), "previous");
    dialogs.save_among_answers = {ui::SavePath{path("song.wav"), 0}};
    ui::save_audio(support::generated("C"), 90, "ピアノ", dialogs, theory::Voicing::as_spelled,
                   theory::Pattern::block, nullptr, path("broken.sf2").toStdString());
    expect_failure_told(path("song.wav"));
    EXPECT_TRUE(dialogs.shown[0].text.contains("SoundFont を読み込めません"))
        << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(read_all(path("song.wav")), "previous");
    EXPECT_EQ(files(), (QStringList{"broken.sf2", "song.wav"}));
}

TEST_F(SaveAudio, ALongRenderShowsItsProgressAfterHalfASecondWhileTheEventLoopGoesOn) {
    write_file(path("long.wav"), "previous");
    dialogs.save_among_answers = {ui::SavePath{path("long.wav"), 0}};
    // The window's timers (playback's reports, repaints) go on throughout.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    int ticks_at_first_share = -1;
    // The user cancels at the box's second share, however far a fast computer got by the first.
    dialogs.while_progress = [&](double share) {
        if (ticks_at_first_share < 0) {
            ticks_at_first_share = ticks;
            dialogs.cancel_at = std::nextafter(share, 1.0);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    save(LONG, 4);

    ASSERT_EQ(dialogs.progresses.size(), 1u);
    const doubles::ProgressShown& progress = dialogs.progresses[0];
    EXPECT_EQ(progress.title, "書き出し中");
    EXPECT_EQ(progress.text, "long.wav を書き出しています…");
    EXPECT_GE(progress.at - start, ui::PROGRESS_AFTER);
    EXPECT_GE(ticks_at_first_share, 10) << "the event loop stood still before the box";
    ASSERT_GE(progress.shares.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.shares.begin(), progress.shares.end()));
    EXPECT_GT(progress.shares.front(), 0);
    EXPECT_LT(progress.shares.back(), 0.5) << "cancelled only as the render neared its end";
    EXPECT_FALSE(progress.open);
    // Cancelled: nothing shown, the old file kept, nothing left behind.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(read_all(path("long.wav")), "previous");
    EXPECT_EQ(files(), QStringList{"long.wav"});
}

TEST_F(SaveAudio, AShortRenderShowsNoProgress) {
    dialogs.save_among_answers = {ui::SavePath{path("short.wav"), 0}};
    const auto start = std::chrono::steady_clock::now();
    save(support::generated("C"), 600);
    // Had it taken longer (a busy computer), the box would have been right to come.
    if (std::chrono::steady_clock::now() - start < ui::PROGRESS_AFTER) {
        EXPECT_TRUE(dialogs.progresses.empty());
    }
    EXPECT_EQ(format_of(path("short.wav")), WAV);
}

// Leaving the render, before the progress box is up or while it is: closing the window; a quit
// signal, which closes it and ends every event loop; every event loop ended, the window aside.
TEST_F(SaveAudio, ClosingTheWindowOrQuittingDuringTheRenderLeavesNoFileAndShowsNothing) {
    enum class Leave { close_window, quit, end_loops };
    struct Case {
        Leave leave;
        bool with_box;
        const char* name;
    };
    const std::vector<Case> cases{
        {Leave::close_window, false, "closing before the box"},
        {Leave::close_window, true, "closing with the box up"},
        {Leave::quit, false, "a quit before the box"},
        {Leave::quit, true, "a quit with the box up"},
        {Leave::end_loops, false, "the loops ended before the box"},
        {Leave::end_loops, true, "the loops ended with the box up"},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto leave = [&] {
            if (c.leave != Leave::end_loops) {
                window.close();
            }
            if (c.leave != Leave::close_window) {
                QCoreApplication::exit(130);  // as the program's quit signal handler does
            }
        };
        dialogs = {};
        dialogs.save_among_answers = {ui::SavePath{path("left.wav"), 0}};
        if (c.with_box) {
            dialogs.while_progress = [&](double) { leave(); };
        }
        QTimer before_the_box;
        before_the_box.setSingleShot(true);
        QObject::connect(&before_the_box, &QTimer::timeout, leave);
        QTimer::singleShot(0, [&] {
            if (!c.with_box) {
                before_the_box.start(ui::PROGRESS_AFTER / 4);
            }
            ui::save_audio(LONG, 4, "ピアノ", dialogs, theory::Voicing::as_spelled,
                           theory::Pattern::block, c.leave == Leave::end_loops ? nullptr : &window);
            if (c.leave == Leave::close_window) {
                QCoreApplication::exit(0);
            }
        });
        EXPECT_EQ(QApplication::exec(), c.leave == Leave::close_window ? 0 : 130) << c.name;
        EXPECT_EQ(dialogs.progresses.size(), c.with_box ? 1u : 0u) << c.name;
        EXPECT_TRUE(dialogs.shown.empty()) << c.name;
        EXPECT_TRUE(QDir(dir.path()).isEmpty())
            << c.name << ": " << files().join(' ').toStdString();
    }
}

TEST_F(SaveAudio, AFolderThatCannotBeWrittenIsToldBeforeRenderingAndLeavesNoFile) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    QFile::setPermissions(path("locked"),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    for (const QString& target : {path("no/such/folder/song.wav"), path("locked/song.flac")}) {
        dialogs = {};
        dialogs.save_among_answers = {ui::SavePath{target, 0}};
        {
            AsUnprivilegedUser unprivileged;
            save(LONG, 4);  // told at once, not after 32 minutes of sound
        }
        expect_failure_told(target);
        EXPECT_TRUE(dialogs.progresses.empty());
        EXPECT_FALSE(QFile::exists(target));
    }
    EXPECT_TRUE(QDir(path("locked")).isEmpty());
}

TEST_F(SaveAudio, AWriteRefusedForSizeKeepsTheOldFileAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        rlim_t limit;  // 0: not even the header; else partway through the sound
    };
    for (const Case& c : {Case{"song.wav", 0}, Case{"song.wav", 64 * 1024}, Case{"song.flac", 0},
                          Case{"song.flac", 64 * 1024}}) {
        const QString target = path(c.name);
        write_file(target, "previous");
        dialogs = {};
        dialogs.save_among_answers = {ui::SavePath{target, 0}};
        {
            FileSizeLimit no_room(c.limit);
            save(LONG, 4);
        }
        expect_failure_told(target);
        EXPECT_EQ(read_all(target), "previous") << c.name << " " << c.limit;
        EXPECT_EQ(files(), QStringList{c.name}) << c.name << " " << c.limit;
        // The render ended at the refusal, not 32 minutes of sound later.
        for (const doubles::ProgressShown& progress : dialogs.progresses) {
            EXPECT_LT(progress.shares.back(), 0.025) << c.name << " " << c.limit;
        }
        QFile::remove(target);
    }
}

TEST(AudioFile, AFileAWriteWasRefusedForIsNeverPutInPlace) {
    QTemporaryDir dir;
    const QString target = dir.filePath("song.wav");
    write_file(target, "previous");
    audio::AudioFile file;
    ASSERT_EQ(file.open(target, audio::AudioFormat::wav, audio::AUDIO_FILE_RATE), std::nullopt);
    const std::vector<float> second(audio::AUDIO_FILE_RATE);
    std::optional<QString> refused;
    {
        FileSizeLimit no_room(4096);
        refused = file.write(second, second);
    }
    ASSERT_NE(refused, std::nullopt);
    EXPECT_EQ(file.write(second, second), refused) << "written on after a refusal";
    EXPECT_EQ(file.commit(), refused);
    EXPECT_EQ(read_all(target), "previous");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"song.wav"});
}

TEST_F(SaveAudio, ARenameThatFailsKeepsTheOldFileAndSaysSo) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to leave a file owned by someone else in a shared folder";
    }
    // A shared folder with the sticky bit (as /tmp): anyone may add files, but only a file's owner
    // may replace it. Opening and writing the temporary file succeed; only the rename fails.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
    ASSERT_EQ(chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
    const QString target = path("shared/song.wav");
    write_file(target, "previous");
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0666), 0);
    dialogs.save_among_answers = {ui::SavePath{target, 0}};
    {
        AsUnprivilegedUser unprivileged;
        save();
    }
    expect_failure_told(target);
    EXPECT_EQ(read_all(target), "previous");
    EXPECT_EQ(files("shared"), QStringList{"song.wav"});
}

// ---- the chord tab's 「WAV保存」
// ------------------------------------------------------------------

using ChordTabAudio = support::ChordTabFixture<doubles::FakeClock::Mode::free_running>;

TEST_F(ChordTabAudio, SavesTheShownProgressionWithThePianoTabsInstrumentAndTheVoicing) {
    QTemporaryDir dir;
    piano.inst_combo->setCurrentText("フルート");
    click(tab.generate_button);  // C G Am F
    tab.voicing_var->setCurrentText("なめらか");
    tab.bpm_var->setText("１２０");
    dialogs.save_among_answers = {ui::SavePath{dir.filePath("progression"), 0}};
    click(tab.wav_button);

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, dir.filePath("progression.wav") + " に保存しました。");
    EXPECT_EQ(read_all(dir.filePath("progression.wav")),
              rendered(theory::voice(support::generated("C G Am F"), theory::Voicing::smooth), 73,
                       120, dir.filePath("reference.wav")));
    EXPECT_TRUE(notes_on().empty()) << "the save sounded through the output";
}

}  // namespace
