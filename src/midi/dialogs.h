#pragma once

#include <QString>
#include <optional>

namespace midi {

// The modal dialogs the program shows; Qt's in the program, a recorder in tests.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A path to save to, or nothing when the user cancels. `filter` is in Qt's
    // "Label (*.ext)" form; `default_suffix` is added to a name typed without one.
    [[nodiscard]] virtual std::optional<QString> ask_save_path(const QString& default_suffix,
                                                               const QString& filter) = 0;
    virtual void information(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
};

}  // namespace midi
