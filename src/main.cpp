#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <iostream>
#include <random>

#include "midi/portmidi_port.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("ongaku"));
    // Window icons are drawn small; menus and launchers take the large sizes from the icon theme
    // (see the desktop entry). Each size given here costs start-up time to decode and convert.
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
    // Qt's own buttons and dialogs (the save dialog, OK, Cancel) speak Japanese as the window does.
    QTranslator qt_japanese;
    const auto speak_japanese = [&qt_japanese] {
        if (qt_japanese.load(QStringLiteral("qtbase_ja"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(&qt_japanese);
        }
    };
    ui::QtDialogs dialogs;

    // The MIDI output comes first: without it there is no window.
    midi::PortMidiPort* port = nullptr;
    const std::unique_ptr<midi::Output> player = ui::open_output(
        dialogs, {.open_port =
                      [&port] {
                          auto opened = midi::PortMidiPort::open();
                          port = opened.get();
                          return std::unique_ptr<midi::Output>(std::move(opened));
                      },
                  .open_synth = [] { return midi::FluidSynthOutput::with_audio_output(); }});
    if (!player) {
        return 1;
    }

    std::mt19937 random(std::random_device{}());
    ui::MainApp window(*player, dialogs, random);
    dialogs.set_parent(&window);

    if (port != nullptr) {
        // A device that fails mid-session is reported once, after the current action has finished.
        port->set_write_error_handler([&](const std::string& reason) {
            std::cerr << "ongaku: MIDI output failed: " << reason << '\n';
            QMetaObject::invokeMethod(
                &window,
                [&dialogs, text = QString::fromStdString(reason)] {
                    dialogs.error(
                        ui::STARTUP_ERROR_TITLE,
                        QStringLiteral("MIDI出力に送れませんでした。\n理由: %1").arg(text));
                },
                Qt::QueuedConnection);
        });
    }

    window.show();
    // Only dialogs need Qt's translations, and none can open before the first frame is shown.
    QTimer::singleShot(0, &window, speak_japanese);
    return QApplication::exec();
}
