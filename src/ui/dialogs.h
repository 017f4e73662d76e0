#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ui {

// The modal dialogs the program shows; Qt's in the program, a recorder in tests.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A path to save to, or nothing when the user cancels. `filter` is in Qt's
    // "Label (*.ext)" form; `default_suffix` is the one the dialog offers for a name typed
    // without one (a desktop's own dialog may hand the name back as typed).
    [[nodiscard]] virtual std::optional<QString> ask_save_path(const QString& default_suffix,
                                                               const QString& filter) = 0;
    // A question answered yes or no; no when the box is closed.
    [[nodiscard]] virtual bool confirm(const QString& title, const QString& text) = 0;
    virtual void information(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    // An error box with a button for each choice; the index of the one pressed, or -1 when the
    // box is closed without one.
    [[nodiscard]] virtual int choose(const QString& title, const QString& text,
                                     const QStringList& choices) = 0;
};

}  // namespace ui
