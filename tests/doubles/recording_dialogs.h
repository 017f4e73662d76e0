#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

namespace doubles {

struct Shown {
    enum class Box { information, warning, error, choice, question } box;
    QString title;
    QString text;
};

// A progress box as it was shown: what it said, and every share of the work it showed.
struct ProgressShown {
    QString title;
    QString text;
    std::chrono::steady_clock::time_point at;
    std::vector<double> shares;
    bool open = true;
};

// Answers save dialogs from a queue (cancel when it runs dry) and records every box it is shown.
// The user presses 「キャンセル」 in a progress box once it shows a given share of the work.
class RecordingDialogs final : public ui::Dialogs {
public:
    std::optional<QString> ask_save_path(const QString& default_suffix,
                                         const QString& filter) override {
        asked.push_back({default_suffix, filter});
        if (save_answers.empty()) {
            return std::nullopt;
        }
        auto answer = save_answers.front();
        save_answers.pop_front();
        return answer;
    }
    std::optional<ui::SavePath> ask_save_path_among(const QStringList& filters) override {
        asked_among.push_back(filters);
        if (save_among_answers.empty()) {
            return std::nullopt;
        }
        // Built from its parts, not copied whole: GCC 12 at -O2 takes a copied optional of a
        // QString to be read uninitialised.
        const bool given = save_among_answers.front().has_value();
        ui::SavePath answer = save_among_answers.front().value_or(ui::SavePath{});
        save_among_answers.pop_front();
        return given ? std::optional<ui::SavePath>(std::move(answer)) : std::nullopt;
    }
    std::optional<QString> ask_open_path(const QStringList& filters) override {
        asked_open.push_back(filters);
        if (open_answers.empty()) {
            return std::nullopt;
        }
        std::optional<QString> answer = open_answers.front();
        open_answers.pop_front();
        return answer;
    }
    int ask(const QString& title, const QString& text, const QStringList& answers) override {
        offered.push_back(answers);
        show({Shown::Box::question, title, text});
        if (ask_answers.empty()) {
            return -1;
        }
        const int answer = ask_answers.front();
        ask_answers.pop_front();
        return answer;
    }
    bool confirm(const QString& title, const QString& text) override {
        show({Shown::Box::question, title, text});
        if (confirm_answers.empty()) {
            return false;
        }
        const bool answer = confirm_answers.front();
        confirm_answers.pop_front();
        return answer;
    }
    void information(const QString& title, const QString& text) override {
        show({Shown::Box::information, title, text});
    }
    void warning(const QString& title, const QString& text) override {
        show({Shown::Box::warning, title, text});
    }
    void error(const QString& title, const QString& text) override {
        show({Shown::Box::error, title, text});
    }

    int choose(const QString& title, const QString& text, const QStringList& choices) override {
        offered.push_back(choices);
        show({Shown::Box::choice, title, text});
        if (choice_answers.empty()) {
            return -1;
        }
        const int answer = choice_answers.front();
        choice_answers.pop_front();
        return answer;
    }

    std::unique_ptr<ui::Progress> show_progress(const QString& title, const QString& text,
                                                std::function<void()> on_cancel) override {
        progresses.push_back({title, text, std::chrono::steady_clock::now(), {}, true});
        return std::make_unique<RecordedProgress>(*this, progresses.size() - 1,
                                                  std::move(on_cancel));
    }

    // What happens while a box is up: the user (or a quit signal) may close the window then.
    std::function<void(const Shown&)> while_shown;

    std::deque<int> choice_answers;                   // -1 when it runs dry: the box was closed
    std::deque<bool> confirm_answers;                 // no when it runs dry
    std::deque<int> ask_answers;                      // -1 when it runs dry: the box was closed
    std::deque<std::optional<QString>> open_answers;  // cancelled when it runs dry
    std::vector<QStringList> asked_open;
    std::vector<QStringList> offered;

    struct Asked {
        QString default_suffix;
        QString filter;
    };
    std::deque<std::optional<QString>> save_answers;
    std::vector<Asked> asked;
    std::deque<std::optional<ui::SavePath>> save_among_answers;
    std::vector<QStringList> asked_among;
    std::vector<Shown> shown;

    // The share of the work at which the user cancels; never when empty.
    std::optional<double> cancel_at;
    // What happens as a progress box shows each share: the window may close then.
    std::function<void(double share)> while_progress;
    std::vector<ProgressShown> progresses;

private:
    class RecordedProgress final : public ui::Progress {
    public:
        RecordedProgress(RecordingDialogs& dialogs, std::size_t index,
                         std::function<void()> on_cancel)
            : dialogs_(dialogs), index_(index), on_cancel_(std::move(on_cancel)) {}
        ~RecordedProgress() override { dialogs_.progresses[index_].open = false; }
        void set_share_done(double share) override {
            dialogs_.progresses[index_].shares.push_back(share);
            if (dialogs_.while_progress) {
                dialogs_.while_progress(share);
            }
            if (dialogs_.cancel_at && share >= *dialogs_.cancel_at && !cancelled_) {
                cancelled_ = true;
                on_cancel_();
            }
        }

    private:
        RecordingDialogs& dialogs_;
        std::size_t index_;
        std::function<void()> on_cancel_;
        bool cancelled_ = false;
    };

    void show(Shown box) {
        shown.push_back(box);
        if (while_shown) {
            while_shown(box);
        }
    }
};

}  // namespace doubles
