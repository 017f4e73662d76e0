#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ui {

// Where to save, and which of the kinds of file offered was chosen.
struct SavePath {
    QString path;
    int filter = 0;  // its place among the filters offered
};

// A progress box, shown until destroyed.
class Progress {
public:
    virtual ~Progress() = default;
    // How far the work has come, from 0 to 1.
    virtual void set_share_done(double share) = 0;
};

// The modal dialogs the program shows; Qt's in the program, a recorder in tests.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A path to save to, or nothing when the user cancels. `filter` is in Qt's
    // "Label (*.ext)" form; `default_suffix` is the one the dialog offers for a name typed
    // without one (a desktop's own dialog may hand the name back as typed).
    [[nodiscard]] virtual std::optional<QString> ask_save_path(const QString& default_suffix,
                                                               const QString& filter) = 0;
    // The same, offering several kinds of file (`filters`, the first chosen at first), and
    // saying which was chosen. A name typed without a suffix comes back with the chosen filter's,
    // or as typed.
    [[nodiscard]] virtual std::optional<SavePath> ask_save_path_among(
        const QStringList& filters) = 0;
    // A file to open, among the kinds `filters` offers (the first chosen at first), or nothing
    // when the user cancels.
    [[nodiscard]] virtual std::optional<QString> ask_open_path(const QStringList& filters) = 0;
    // A question with a button for each answer, the first the default and the last the one
    // Escape presses; the index of the one pressed, or -1 when the box is closed without one.
    [[nodiscard]] virtual int ask(const QString& title, const QString& text,
                                  const QStringList& answers) = 0;
    // A question answered yes or no; no when the box is closed.
    [[nodiscard]] virtual bool confirm(const QString& title, const QString& text) = 0;
    virtual void information(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    // An error box with a button for each choice; the index of the one pressed, or -1 when the
    // box is closed without one.
    [[nodiscard]] virtual int choose(const QString& title, const QString& text,
                                     const QStringList& choices) = 0;
    // A box over the window with `text`, a progress bar and 「キャンセル」, up until the object
    // returned is destroyed: the window waits meanwhile, drawing as before. `on_cancel` is
    // called on the event loop when the user presses 「キャンセル」 or closes the box.
    [[nodiscard]] virtual std::unique_ptr<Progress> show_progress(
        const QString& title, const QString& text, std::function<void()> on_cancel) = 0;
};

}  // namespace ui
