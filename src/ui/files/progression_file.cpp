/*
 * Keeps the window's progression tied to a file: it opens, saves and tracks unsaved changes. The
 * state is path_, saved_ and was_modified_, which are set together after a successful open or save
 * and reset together when the document is left. Opening runs from open() through may_discard() to
 * open_path(), which tells MIDI from documents by the first bytes and hands over to open_midi() or
 * open_document(). Both saving commands end in write(). The window is replaced only after a file
 * has been read and parsed in full, so a refused file leaves it as it was.
 */
#include "ui/files/progression_file.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <span>
#include <string_view>
#include <variant>

#include "formats/midi_progression.h"
#include "formats/midi_read.h"
#include "midi/file_write.h"
#include "midi/instruments.h"
#include "ui/files/file_reason.h"
#include "ui/files/save.h"

namespace ui {
namespace {

// The names a document may give its instrument: the instrument list's.
constexpr std::array<std::string_view, midi::INSTRUMENTS.size()> INSTRUMENT_NAMES = [] {
    std::array<std::string_view, midi::INSTRUMENTS.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Taken from the instrument table at compile time, so the names accepted in a document
        // cannot drift from it.
        names[i] = midi::INSTRUMENTS[i].name;
    }
    return names;
}();

// The bytes that begin a standard MIDI file. They decide how a file is read, and its suffix is not
// consulted.
constexpr std::string_view MIDI_MAGIC = "MThd";

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

ProgressionFile::ProgressionFile(Dialogs& dialogs, Window window, QObject* parent)
    : QObject(parent),
      open_action(new QAction(OPEN_TEXT + QStringLiteral("…"), this)),
      save_action(new QAction(SAVE_TEXT, this)),
      save_as_action(new QAction(SAVE_AS_TEXT + QStringLiteral("…"), this)),
      dialogs_(dialogs),
      window_(std::move(window)) {
    open_action->setShortcut(QKeySequence::Open);
    save_action->setShortcut(QKeySequence::Save);
    save_as_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(open_action, &QAction::triggered, this, &ProgressionFile::open);
    // save() answers whether the document was saved, which only may_discard() needs, so the result
    // is dropped here.
    connect(save_action, &QAction::triggered, this, [this] { (void)save(); });
    connect(save_as_action, &QAction::triggered, this, [this] { (void)save_as(); });
}

bool ProgressionFile::modified() const {
    // Whole documents are compared, so an edit changed back by hand to what was saved counts as no
    // change.
    return saved_ ? window_.document() != *saved_ : window_.hand_written();
}

QString ProgressionFile::title(const QString& plain) const {
    if (path_.isEmpty()) {
        return plain;
    }
    // One arg() call with all three strings fills the markers in a single pass, so a file name
    // that contains "%2" is shown as it is.
    return QStringLiteral("%1%2 - %3")
        .arg(file_name(path_), modified() ? QStringLiteral("*") : QString(), plain);
}

void ProgressionFile::on_changed() {
    const bool now = modified();
    // was_modified_ is the state last announced. The signal goes out when that state flips, not on
    // each edit.
    if (now != was_modified_) {
        was_modified_ = now;
        emit title_changed();
    }
}

void ProgressionFile::on_generated() {
    leave_document();
}

void ProgressionFile::leave_document() {
    // Read before path_ is cleared, since the signal below depends on it.
    const bool had_document = !path_.isEmpty();
    path_.clear();
    saved_.reset();
    // With saved_ reset, modified() now answers from hand_written(), so the window must already
    // hold its new chords when this runs.
    was_modified_ = modified();
    if (had_document) {
        emit title_changed();
    }
}

bool ProgressionFile::may_discard() {
    if (!modified()) {
        return true;
    }
    const QString text =
        path_.isEmpty() ? SAVE_CHANGES_TEXT
                        : QStringLiteral("「%1」の%2").arg(file_name(path_), SAVE_CHANGES_TEXT);
    // The answer is the position of the button in the list. Anything but the first two, a closed
    // box included, keeps the progression.
    switch (dialogs_.ask(SAVE_TEXT, text, {SAVE_TEXT, DONT_SAVE_TEXT, CANCEL_TEXT})) {
        case 0:
            // A save that failed or was cancelled returns false, so the changes are not thrown
            // away.
            return save();
        case 1:
            return true;
        default:
            return false;
    }
}

bool ProgressionFile::save() {
    return path_.isEmpty() ? save_as() : write(path_);
}

bool ProgressionFile::save_as() {
    if (!window_.tempo_readable()) {  // before asking where, in vain
        return false;
    }
    const std::optional<QString> path = ask_save_path(dialogs_, DOCUMENT_SUFFIX, DOCUMENT_FILTER);
    return path && write(*path);
}

bool ProgressionFile::write(const QString& path) {
    // Needed here as well as in save_as(), because save() comes straight here when there is a
    // path.
    if (!window_.tempo_readable()) {
        return false;  // a document the program could not open again
    }
    // One snapshot is both written and kept as saved_, so later comparisons are against what went
    // into the file.
    const formats::Document document = window_.document();
    const std::string text = formats::write_document(document);
    // A value here is the reason for failure. On failure path_ and saved_ stay as they were, so
    // the changes still count as unsaved. Success shows no box, only the new title.
    if (const std::optional<QString> failure = midi::write_file_atomically(
            path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        tell_saved(dialogs_, path, failure);
        return false;
    }
    // Worked out before the fields it compares are overwritten below.
    const bool title_changes = path != path_ || was_modified_;
    path_ = path;
    saved_ = document;
    was_modified_ = false;
    if (title_changes) {
        emit title_changed();
    }
    return true;
}

void ProgressionFile::open() {
    if (!may_discard()) {
        return;
    }
    // Nothing comes back when the dialog is cancelled, and the progression then stays.
    if (const std::optional<QString> path = dialogs_.ask_open_path(OPEN_FILTERS)) {
        open_path(*path);
    }
}

void ProgressionFile::refuse(const QString& path, const QString& why) {
    dialogs_.error(
        OPEN_FAILED_TITLE,
        QStringLiteral("%1 を開けませんでした。\n%2").arg(QFileInfo(path).filePath(), why));
}

void ProgressionFile::open_path(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(path, QStringLiteral("理由: %1").arg(file_reason(file.errorString())));
        return;
    }
    // Peeking does not move the read position, so the read below still starts at the first byte. A
    // file shorter than the magic does not match and is taken as a document.
    const QByteArray magic = file.peek(static_cast<qint64>(MIDI_MAGIC.size()));
    const bool midi_file = magic == QByteArrayView(MIDI_MAGIC.data(), MIDI_MAGIC.size());
    // The two kinds have different limits, so the kind must be known before the file is read.
    const std::size_t most =
        midi_file ? formats::MOST_MIDI_FILE_BYTES : formats::MOST_DOCUMENT_BYTES;
    // One byte more than may be read tells a file too large, however large, unread.
    const QByteArray bytes = file.read(static_cast<qint64>(most) + 1);
    // A failed read can return few bytes or none. Checking the error first keeps them from being
    // parsed as a short file.
    if (file.error() != QFileDevice::NoError) {
        refuse(path, QStringLiteral("理由: %1").arg(file_reason(file.errorString())));
        return;
    }
    if (static_cast<std::size_t>(bytes.size()) > most) {
        // The shift turns bytes into whole megabytes of 1,048,576 bytes: 3,145,728 >> 20 gives 3.
        refuse(path, QStringLiteral("ファイルが大きすぎます（%1 MBまで）。").arg(most >> 20));
        return;
    }
    if (midi_file) {
        open_midi(path, bytes);
    } else {
        open_document(path, bytes);
    }
}

void ProgressionFile::open_document(const QString& path, const QByteArray& bytes) {
    const auto read =
        formats::read_document(std::string_view(bytes.constData(), bytes.size()), INSTRUMENT_NAMES);
    // Returns before the window or any field is touched, so the document open until now stays
    // open.
    if (const auto* error = std::get_if<formats::DocumentError>(&read)) {
        const QString what = QString::fromStdString(error->what);
        refuse(path, error->line == 0 ? what + QStringLiteral("。")
                                      : QStringLiteral("%1行目: %2。").arg(error->line).arg(what));
        return;
    }
    // The window takes the document first, because saved_ is then read back from it.
    window_.show(std::get<formats::Document>(read));
    path_ = path;
    saved_ = window_.document();  // as the window holds it, which is how it compares
    was_modified_ = false;
    // Sent without comparing, as the title may have a new file name even if the asterisk does not
    // change.
    emit title_changed();
}

void ProgressionFile::open_midi(const QString& path, const QByteArray& bytes) {
    const auto read = formats::read_midi_progression(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size())));
    if (const auto* error = std::get_if<formats::MidiReadError>(&read)) {
        refuse(path, QStringLiteral("MIDIファイルとして読めません（%1バイト目: %2）。")
                         .arg(error->offset)
                         .arg(QString::fromStdString(error->what)));
        return;
    }
    // A copy that can be changed, since the chords are cut to length and then moved into the
    // window.
    formats::MidiProgression progression = std::get<formats::MidiProgression>(read);
    if (progression.chords.empty()) {
        refuse(path, QStringLiteral("コードが見つかりませんでした。"));
        return;
    }
    // A song holds more chords than the line: its beginning is what the line can hold.
    QStringList told;
    // The message takes the full count before resize() cuts the list. With two chords over the
    // limit, the user reads the limit plus two, and the last two are dropped.
    if (progression.chords.size() > theory::MAX_CHORDS) {
        told << QStringLiteral("コードが%1個あり、最初の%2個を読み込みました。")
                    .arg(progression.chords.size())
                    .arg(theory::MAX_CHORDS);
        progression.chords.resize(theory::MAX_CHORDS);
    }
    if (progression.unnamed > 0) {
        told << QStringLiteral(
                    "コードとして読めない音のまとまりが%1か所あり、前のコードに含めました。")
                    .arg(progression.unnamed);
    }
    // The chords are moved out here, so progression.chords must not be used afterwards. This comes
    // before leave_document(), which asks the window whether its chords were written by hand.
    window_.show_read(std::move(progression.chords), progression.bpm);
    // A MIDI file is not the document: 「保存」 asks for a name rather than write over it.
    leave_document();
    // Told last, when the window already shows the chords. A file read without cuts or unnamed
    // groups opens with no box.
    if (!told.isEmpty()) {
        dialogs_.information(OPENED_TITLE, QStringLiteral("%1 を開きました。\n%2")
                                               .arg(QFileInfo(path).filePath(), told.join('\n')));
    }
}

}  // namespace ui
