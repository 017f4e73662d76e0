#pragma once

#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "midi/dialogs.h"

namespace doubles {

struct Shown {
    enum class Box { information, warning, error } box;
    QString title;
    QString text;
};

// Answers save dialogs from a queue (cancel when it runs dry) and records every box it is shown.
class RecordingDialogs final : public midi::Dialogs {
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
    void information(const QString& title, const QString& text) override {
        shown.push_back({Shown::Box::information, title, text});
    }
    void warning(const QString& title, const QString& text) override {
        shown.push_back({Shown::Box::warning, title, text});
    }
    void error(const QString& title, const QString& text) override {
        shown.push_back({Shown::Box::error, title, text});
    }

    struct Asked {
        QString default_suffix;
        QString filter;
    };
    std::deque<std::optional<QString>> save_answers;
    std::vector<Asked> asked;
    std::vector<Shown> shown;
};

}  // namespace doubles
