#pragma once

#include <QAction>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "formats/document.h"
#include "ui/dialogs.h"

namespace ui {

inline const QString OPEN_TEXT = QStringLiteral("開く");
inline const QString SAVE_TEXT = QStringLiteral("保存");
inline const QString SAVE_AS_TEXT = QStringLiteral("名前を付けて保存");
inline const QString SAVE_CHANGES_TEXT = QStringLiteral("変更を保存しますか？");
inline const QString DONT_SAVE_TEXT = QStringLiteral("保存しない");
inline const QString CANCEL_TEXT = QStringLiteral("キャンセル");
inline const QString OPEN_FAILED_TITLE = QStringLiteral("読み込みエラー");
inline const QString OPENED_TITLE = QStringLiteral("読み込み完了");
inline const QString DOCUMENT_SUFFIX = QStringLiteral("ongaku");
inline const QString DOCUMENT_FILTER = QStringLiteral("コード進行 (*.ongaku)");
// What 「開く」 offers, the first chosen at first.
inline const QStringList OPEN_FILTERS{
    QStringLiteral("コード進行・MIDIファイル (*.ongaku *.mid *.midi)"), DOCUMENT_FILTER,
    QStringLiteral("MIDIファイル (*.mid *.midi)"), QStringLiteral("すべてのファイル (*)")};

// The window's progression kept in a document of the user's: 「開く」 reads one (or the chords of
// a MIDI file), 「保存」 writes it where it was read or last saved, 「名前を付けて保存」 asks
// where. It knows whether the window holds changes not saved, names the document in the window's
// title with an asterisk for them, and asks before they would be lost.
//
// What counts as a change: with a document, anything the document holds (the chords, the key,
// the tempo as typed, the meter, the voicing, the pattern, the instrument) unlike the file; with
// none, only chords written by hand (not undone back to what was generated or read), so that a
// generated progression never asks to be saved.
// Generating leaves the document: the line is the generator's, and saving asks for a name.
class ProgressionFile : public QObject {
    Q_OBJECT

public:
    // How it reaches the window.
    struct Window {
        // What the window holds, as a document.
        std::function<formats::Document()> document;
        // Whether its chords were last changed by hand (not generated, nor read from a file).
        std::function<bool()> hand_written;
        // True when the tempo can be read; the user is told what is wrong with it otherwise.
        std::function<bool()> tempo_readable;
        // A document opened: into the window, its chords one step to undo.
        std::function<void(const formats::Document&)> show;
        // The chords of a MIDI file, with its tempo if it has one.
        std::function<void(theory::SheetChords, std::optional<int> bpm)> show_read;
    };

    ProgressionFile(Dialogs& dialogs, Window window, QObject* parent = nullptr);

    // Ctrl+O, Ctrl+S and Ctrl+Shift+S; the window decides where they act.
    QAction* open_action;
    QAction* save_action;
    QAction* save_as_action;

    // Asks to save the changes first when there are any; then a document or a MIDI file chosen
    // with the dialog replaces the progression. Anything wrong with the file is told in a box, and
    // nothing changes.
    void open();
    // Opens `path` as 「開く」 does once it is chosen.
    void open_path(const QString& path);
    // Saves to the document's file, or asks where when there is none. True when saved.
    bool save();
    // Asks where to save, then saves there; the document is that file from now on.
    bool save_as();
    // Whether what the window holds may be thrown away: true without changes, or when the user
    // saves them or answers 「保存しない」; false for 「キャンセル」, a closed box or a save that
    // did not happen.
    [[nodiscard]] bool may_discard();

    // The window's progression was just generated.
    void on_generated();
    // Something the document holds may have changed: the title follows.
    void on_changed();

    [[nodiscard]] bool modified() const;
    // The document's file, empty when there is none.
    [[nodiscard]] const QString& path() const { return path_; }
    // "name.ongaku* - 音楽アプリ 統合版", or `plain` alone without a document.
    [[nodiscard]] QString title(const QString& plain) const;

signals:
    // The title has changed: show it.
    void title_changed();

private:
    bool write(const QString& path);
    void open_document(const QString& path, const QByteArray& bytes);
    void open_midi(const QString& path, const QByteArray& bytes);
    void refuse(const QString& path, const QString& why);
    // No document from now on.
    void leave_document();

    Dialogs& dialogs_;
    Window window_;
    QString path_;
    std::optional<formats::Document> saved_;  // as the document's file holds it
    bool was_modified_ = false;
};

}  // namespace ui
