#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

namespace doubles {

struct Shown {
    enum class Box { information, warning, error, choice, question } box;
    QString title;
    QString text;
};

// Answers save dialogs from a queue (cancel when it runs dry) and records every box it is shown.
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

    // What happens while a box is up: the user (or a quit signal) may close the window then.
    std::function<void(const Shown&)> while_shown;

    std::deque<int> choice_answers;    // -1 when it runs dry: the box was closed
    std::deque<bool> confirm_answers;  // no when it runs dry
    std::vector<QStringList> offered;

    struct Asked {
        QString default_suffix;
        QString filter;
    };
    std::deque<std::optional<QString>> save_answers;
    std::vector<Asked> asked;
    std::vector<Shown> shown;

private:
    void show(Shown box) {
        shown.push_back(box);
        if (while_shown) {
            while_shown(box);
        }
    }
};

}  // namespace doubles
