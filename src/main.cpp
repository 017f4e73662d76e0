#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <iostream>
#include <random>

#include "midi/portmidi_port.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"
#include "ui/startup_error.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt's own buttons and dialogs (the save dialog, OK, Cancel) speak Japanese as the window does.
    QTranslator qt_japanese;
    if (qt_japanese.load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qt_japanese);
    }

    // The MIDI output comes first: without it there is no window.
    std::unique_ptr<midi::PortMidiPort> player;
    try {
        player = midi::PortMidiPort::open();
    } catch (const midi::StartupError& error) {
        std::cerr << "ongaku: " << error.what() << '\n';
        QMessageBox::critical(nullptr, ui::STARTUP_ERROR_TITLE, ui::startup_error_text(error));
        return 1;
    }

    std::mt19937 random(std::random_device{}());
    ui::QtDialogs dialogs;
    ui::MainApp window(*player, dialogs, random);
    dialogs.set_parent(&window);

    // A device that fails mid-session is reported once, after the current action has finished.
    player->set_write_error_handler([&](const std::string& reason) {
        std::cerr << "ongaku: MIDI output failed: " << reason << '\n';
        QMetaObject::invokeMethod(
            &window,
            [&dialogs, text = QString::fromStdString(reason)] {
                dialogs.error(QStringLiteral("MIDIエラー"),
                              QStringLiteral("MIDI出力に送れませんでした。\n理由: %1").arg(text));
            },
            Qt::QueuedConnection);
    });

    window.show();
    return QApplication::exec();
}
