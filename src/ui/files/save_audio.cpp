#include "ui/files/save_audio.h"

#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "audio/render.h"
#include "midi/instruments.h"
#include "ui/devices/startup.h"
#include "ui/files/save.h"
#include "ui/mailbox.h"

namespace ui {
namespace {

struct FileKind {
    QString suffix;
    audio::AudioFormat format;
};
// In the order the save dialog offers them.
const std::array<FileKind, 2> FILE_KINDS{{
    {QStringLiteral("wav"), audio::AudioFormat::wav},
    {QStringLiteral("flac"), audio::AudioFormat::flac},
}};

struct AudioTarget {
    QString path;
    audio::AudioFormat format;
};

// Where to save and as what: a suffix of one of the kinds decides; a name without one gets the
// chosen kind's, and any other suffix is kept, the file being of the chosen kind.
std::optional<AudioTarget> ask_audio_path(Dialogs& dialogs) {
    for (;;) {
        const std::optional<SavePath> answer =
            dialogs.ask_save_path_among({WAV_FILTER, FLAC_FILTER});
        if (!answer || answer->path.isEmpty()) {
            return std::nullopt;
        }
        const QString suffix = QFileInfo(answer->path).suffix().toLower();
        for (const FileKind& kind : FILE_KINDS) {
            if (suffix == kind.suffix) {
                return AudioTarget{answer->path, kind.format};
            }
        }
        const FileKind& chosen = FILE_KINDS.at(answer->filter == 1 ? 1 : 0);
        if (std::optional<QString> path = with_suffix(dialogs, answer->path, chosen.suffix)) {
            return AudioTarget{*path, chosen.format};
        }
    }
}

// Says why the synthesizer cannot render, if it cannot.
bool can_render(Dialogs& dialogs, const std::string& soundfont) {
    const std::vector<audio::SynthError> problems = audio::offline_synth_problems(soundfont);
    if (problems.empty()) {
        return true;
    }
    QString text = QStringLiteral("内蔵シンセサイザーを使えないため、音声ファイルを作れません。");
    for (const audio::SynthError& problem : problems) {
        text += QLatin1Char('\n') + synth_problem(problem);
    }
    dialogs.error(SAVE_FAILED_TITLE, text);
    return false;
}

// Tells of a window's close before the window handles it.
class CloseWatch final : public QObject {
public:
    CloseWatch(QWidget* window, std::function<void()> on_close) : on_close_(std::move(on_close)) {
        if (window != nullptr) {
            window->installEventFilter(this);
        }
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            on_close_();
        }
        return false;
    }

private:
    std::function<void()> on_close_;
};

struct RenderJob {
    std::string soundfont;
    theory::Timeline ticks;  // on the render's grid
    int program;
    int bpm;
};

// Renders the job into the file on a thread of its own, the event loop going on meanwhile, and
// after PROGRESS_AFTER with a progress box. Nothing when the user cancelled, the window closed or
// the event loop was told to end (a quit signal): the render is then stopped.
std::optional<audio::RenderResult> render_waiting(RenderJob job, audio::AudioFile& file,
                                                  Dialogs& dialogs, QWidget* window,
                                                  const QString& name) {
    enum class Why { nothing, finished, show_progress, cancelled, closed };
    Why why = Why::nothing;
    QEventLoop loop;
    // The first reason ends the wait; a quit that comes before the loop runs is not lost.
    const auto end_wait = [&](Why reason) {
        if (why == Why::nothing) {
            why = reason;
            loop.quit();
        }
    };
    const CloseWatch close_watch(window != nullptr ? window->window() : nullptr,
                                 [&] { end_wait(Why::closed); });
    // The render's end, told from its thread by a queued signal that carries nothing.
    Doorbell finished;
    QObject::connect(
        &finished, &Doorbell::rung, &loop, [&] { end_wait(Why::finished); }, Qt::QueuedConnection);
    std::atomic<double> share{0};
    audio::RenderResult result;
    std::jthread worker([&](std::stop_token stop) {
        try {
            auto synth = audio::FluidSynthOutput::offline(audio::AUDIO_FILE_RATE);
            synth->load_soundfont(job.soundfont);
            result = audio::render_to_file(
                audio::ProgressionRender(*synth, std::move(job.ticks), job.program, job.bpm), file,
                stop, share);
        } catch (const audio::SynthError& error) {
            result = {audio::RenderResult::Kind::failed, synth_problem(error)};
        }
        finished.ring();
    });

    // A short render shows nothing. Until the progress box is up, the window draws and plays on
    // while the user's clicks and keys wait, so that nothing else begins meanwhile.
    QTimer later;
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);  // a coarse one may come 5% early
    QObject::connect(&later, &QTimer::timeout, &loop, [&] { end_wait(Why::show_progress); });
    later.start(PROGRESS_AFTER);
    if (why == Why::nothing) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    std::unique_ptr<Progress> progress;
    QTimer ticks;
    if (why == Why::show_progress) {
        why = Why::nothing;
        progress =
            dialogs.show_progress(WRITING_TITLE, QStringLiteral("%1 を書き出しています…").arg(name),
                                  [&] { end_wait(Why::cancelled); });
        QObject::connect(&ticks, &QTimer::timeout, &loop,
                         [&] { progress->set_share_done(share.load()); });
        ticks.start(std::chrono::milliseconds(100));
        progress->set_share_done(share.load());
        if (why == Why::nothing) {
            loop.exec();
        }
    }
    ticks.stop();
    progress.reset();  // gone before anything else is shown
    // Ended otherwise than by the render's end (a loop that returns with no reason was told to end
    // by a quit), the render stops within a slice.
    if (why != Why::finished) {
        worker.request_stop();
    }
    worker.join();
    if (why != Why::finished) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

void save_audio(const theory::SheetChords& chords, int bpm, std::string_view instrument,
                Dialogs& dialogs, theory::Voicing voicing, theory::Pattern pattern, QWidget* window,
                const std::string& soundfont) {
    if (!can_render(dialogs, soundfont)) {
        return;
    }
    const std::optional<AudioTarget> target = ask_audio_path(dialogs);
    if (!target) {
        return;
    }
    // Opened first: a folder that cannot be written is told before any rendering.
    audio::AudioFile file;
    if (std::optional<QString> failure =
            file.open(target->path, target->format, audio::AUDIO_FILE_RATE)) {
        tell_saved(dialogs, target->path, failure);
        return;
    }
    // The chords as playback plays them: their lengths and voicing, on the render's grid.
    theory::Performance how;
    how.voicing = voicing;
    how.pattern = pattern;
    how.bpm = bpm;
    const std::optional<audio::RenderResult> result = render_waiting(
        {soundfont, theory::timeline_in_ticks(chords, how, audio::RENDER_TICKS_PER_BEAT),
         midi::instrument_program(instrument), bpm},
        file, dialogs, window, QFileInfo(target->path).fileName());
    if (!result) {
        return;  // the temporary file goes with `file`
    }
    tell_saved(dialogs, target->path,
               result->kind == audio::RenderResult::Kind::complete
                   ? file.commit()
                   : std::optional<QString>(result->reason));
}

}  // namespace ui
