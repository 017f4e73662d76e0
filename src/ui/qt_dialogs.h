/*
 * Declares the Qt side of the `Dialogs` interface, whose one piece of state is the parent widget
 * the dialogs open on; call `set_parent` before asking anything that should be tied to a window.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/dialogs.h"

namespace ui {

// The real, modal Qt dialogs, centred on `parent`.
class QtDialogs final : public Dialogs {
public:
    void set_parent(QWidget* parent) { parent_ = parent; }

    std::optional<QString> ask_save_path(const QString& default_suffix,
                                         const QString& filter) override;
    std::optional<SavePath> ask_save_path_among(const QStringList& filters) override;
    std::optional<QString> ask_open_path(const QStringList& filters) override;
    int ask(const QString& title, const QString& text, const QStringList& answers) override;
    bool confirm(const QString& title, const QString& text) override;
    void information(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    int choose(const QString& title, const QString& text, const QStringList& choices) override;
    std::unique_ptr<Progress> show_progress(const QString& title, const QString& text,
                                            std::function<void()> on_cancel) override;

private:
    // Turns null by itself when the widget is destroyed, so later dialogs open without a parent
    // rather than on a dangling pointer.
    QPointer<QWidget> parent_;
};

}  // namespace ui
