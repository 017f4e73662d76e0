/*
 * Puts questions and messages to the user through Qt's message boxes and file dialogs, opened on
 * the shared `parent_`. These calls block in a nested event loop until the user answers, and the
 * asking ones then turn the outcome into a plain value: a path, an index or a bool. A cancelled
 * file dialog becomes `nullopt`. Progress is the exception: `show_progress` returns at once with
 * an object that owns its dialog.
 */
#include "ui/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>

namespace ui {
namespace {

// The suffix of a filter in the "Label (*.ext)" form.
QString suffix_of(const QString& filter) {
    // Takes the first extension only, up to a space or the closing bracket: "Audio (*.wav *.w64)"
    // gives "wav". A filter that does not match, such as "All files (*)", gives an empty string.
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.([^ )]+)"));
    return pattern.match(filter).captured(1);
}

class QtProgress final : public Progress {
public:
    QtProgress(QWidget* parent, const QString& title, const QString& text,
               std::function<void()> on_cancel)
        : dialog_(text, QStringLiteral("キャンセル"), 0, STEPS, parent) {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        // When to show it is the caller's business; it stays up until destroyed.
        dialog_.setMinimumDuration(0);
        // Reaching STEPS would otherwise reset and hide the dialog while the caller still holds
        // it.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        // The button, Escape and closing the box all emit canceled().
        QObject::connect(&dialog_, &QProgressDialog::canceled, std::move(on_cancel));
        dialog_.setValue(0);
        dialog_.show();
    }
    void set_share_done(double share) override {
        // The share is clamped, then rounded to a thousandth: 0.4567 becomes step 457, and 1.2
        // becomes 1000. On a modal dialog `setValue` also processes pending events, so `on_cancel`
        // can run inside this call.
        dialog_.setValue(static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * STEPS)));
    }

private:
    static constexpr int STEPS = 1000;
    QProgressDialog dialog_;
};

}  // namespace

std::optional<QString> QtDialogs::ask_save_path(const QString& default_suffix,
                                                const QString& filter) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(default_suffix);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<SavePath> QtDialogs::ask_save_path_among(const QStringList& filters) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    // A name typed without a suffix gets the one of the kind of file chosen.
    dialog.setDefaultSuffix(suffix_of(filters.value(0)));
    // Picking another filter changes the suffix with it, so the one added on accepting fits the
    // last filter chosen. The captured reference stays valid because the connection ends with the
    // dialog.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog](const QString& filter) { dialog.setDefaultSuffix(suffix_of(filter)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // The index counts into `filters`; a selected filter not found there gives -1, which is raised
    // to 0, the first kind.
    return SavePath{dialog.selectedFiles().constFirst(),
                    std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())))};
}

// No is the default button and also what Escape means, so only a deliberate Yes returns true.
bool QtDialogs::confirm(const QString& title, const QString& text) {
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::information(const QString& title, const QString& text) {
    QMessageBox::information(parent_, title, text);
}

void QtDialogs::warning(const QString& title, const QString& text) {
    QMessageBox::warning(parent_, title, text);
}

void QtDialogs::error(const QString& title, const QString& text) {
    QMessageBox::critical(parent_, title, text);
}

std::optional<QString> QtDialogs::ask_open_path(const QStringList& filters) {
    const QString path = QFileDialog::getOpenFileName(parent_, QStringLiteral("開く"), QString(),
                                                      filters.join(";;"));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

// Returns an index into `answers`: the first is the default button, the last the one Escape
// triggers. Three answers get the roles accept, destructive and reject; a single one is accept,
// and both default and escape.
int QtDialogs::ask(const QString& title, const QString& text, const QStringList& answers) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent_);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole
                                             : i + 1 == answers.size()
                                                 ? QMessageBox::RejectRole
                                                 : QMessageBox::DestructiveRole;
        buttons << box.addButton(answers[i], role);
    }
    if (!buttons.isEmpty()) {
        box.setDefaultButton(static_cast<QPushButton*>(buttons.constFirst()));
        box.setEscapeButton(buttons.constLast());
    }
    box.exec();
    // Roles can reorder the buttons on screen, so the index is looked up in `buttons`, which keeps
    // the order of `answers`. A button not in it gives -1.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

// Works like `ask`, but with the critical icon and the reject role for everything after the first
// choice.
int QtDialogs::choose(const QString& title, const QString& text, const QStringList& choices) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, parent_);
    QList<QAbstractButton*> buttons;
    for (const QString& choice : choices) {
        buttons << box.addButton(
            choice, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    }
    if (!buttons.isEmpty()) {
        box.setDefaultButton(static_cast<QPushButton*>(buttons.constFirst()));
        box.setEscapeButton(buttons.constLast());
    }
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

std::unique_ptr<Progress> QtDialogs::show_progress(const QString& title, const QString& text,
                                                   std::function<void()> on_cancel) {
    return std::make_unique<QtProgress>(parent_, title, text, std::move(on_cancel));
}

}  // namespace ui
