#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

#include "audio/fluidsynth_output.h"
#include "midi/alsa_sequencer.h"
#include "midi/device_switch.h"
#include "midi/portmidi_port.h"
#include "midi/shared_output.h"
#include "midi/system_devices.h"
#include "ui/devices/startup.h"
#include "ui/key_repeat.h"
#include "ui/main_app.h"
#include "ui/qt_dialogs.h"
#include "ui/quit_signals.h"

namespace {

// How long the last words wait for a PortMidi call that closing is stuck in.
constexpr std::chrono::milliseconds LAST_WORDS_WAIT{200};

// The program from start to close; `stopped_by` is the signal that ended it, if one did.
int run(int argc, char** argv, int& stopped_by) {
    QApplication app(argc, argv);
    ui::ask_for_detectable_key_repeat();
    // A quit signal closes the window as its close button does; before there is a window (a box
    // at start-up), it only ends the event loop. Should closing be stuck, the program ends
    // without it, but not before ending the notes it left sounding on a MIDI device.
    ui::QuitSignals quit_signals(
        [] { static_cast<void>(midi::PortMidi::end_notes_before_exit(LAST_WORDS_WAIT)); });
    ui::MainApp* window_to_close = nullptr;
    QObject::connect(&quit_signals, &ui::QuitSignals::quit_requested, [&](int signal) {
        stopped_by = signal;
        std::cerr << "ongaku: stopped by signal " << signal << '\n';
        if (window_to_close != nullptr) {
            window_to_close->close_without_asking();
        }
        QCoreApplication::exit(128 + signal);  // every event loop, a box's included
    });
    QApplication::setDesktopFileName(QStringLiteral("org.ongaku.ongaku"));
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

    // PortMidi stays initialised for the whole run, so that any of its outputs can be chosen.
    // Should it fail, the user is told as when device 0 cannot be opened.
    midi::SystemDevices system_devices(
        midi::system_sequencer(), ui::BUILT_IN_SYNTH.toStdString(),
        [](int program) { return audio::open_built_in_synth(audio::DEFAULT_SOUNDFONT, program); });
    midi::DeviceCatalogue& devices = system_devices.catalogue();

    // The output comes before the window: without one there is no window.
    ui::StartingOutput start = ui::open_output(
        dialogs, {.open_port = [&] { return system_devices.open_device_zero(); },
                  .open_synth = [] { return audio::FluidSynthOutput::with_audio_output(); },
                  .device_zero_silence = [&] { return system_devices.device_zero_silence(); },
                  .device_zero = system_devices.device_zero()});
    if (start.kind == ui::StartingOutput::Kind::quit || stopped_by != 0) {
        return 1;
    }

    midi::SharedOutput player(std::move(start.output));
    std::mt19937 random(std::random_device{}());
    ui::MainApp window(player, devices, dialogs, random);
    // A device that fails mid-session is reported once, in a box after the current action.
    system_devices.report_write_errors_to(
        [&window](const std::string& reason) { window.report_output_failure(reason); });
    window_to_close = &window;
    dialogs.set_parent(&window);
    switch (start.kind) {
        case ui::StartingOutput::Kind::device_zero:
            window.output_chooser->set_in_use(devices.index_of_device(0).value_or(0));
            if (!start.silent_problem.isEmpty()) {
                // Told once the window is up, over it.
                QTimer::singleShot(0, &window, [&window, &start] {
                    window.output_chooser->tell_silent(*window.output_chooser->in_use(),
                                                       start.silent_problem);
                });
            }
            break;
        case ui::StartingOutput::Kind::synth:
            window.output_chooser->set_in_use(devices.synth_index());
            break;
        case ui::StartingOutput::Kind::load_synth:
            // It loads while the window opens; device 0 takes over should it not play.
            window.output_chooser->start_on_synth(devices.index_of_device(0).value_or(0),
                                                  std::move(start.why));
            break;
        case ui::StartingOutput::Kind::quit:
            break;
    }

    window.show();
    // Only dialogs need Qt's translations, and none can open before the first frame is shown.
    QTimer::singleShot(0, &window, speak_japanese);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    int stopped_by = 0;
    const int status = run(argc, argv, stopped_by);
    // Everything is closed and PortMidi terminated by now.
    if (stopped_by != 0) {
        ui::QuitSignals::end_by(stopped_by);
    }
    // A synthesizer on one of FluidSynth's drivers may still be closing on a thread of its own, a
    // connection to the audio server left behind may still be held inside libpulse, or a
    // synthesizer may still be loading when the window closed: the program ends without them.
    if (!audio::finish_closing(std::chrono::milliseconds(500)) ||
        midi::DeviceSwitch::loading_in_background()) {
        std::cerr << "ongaku: the built-in synthesizer was still busy; ending without it\n";
        std::_Exit(status);
    }
    return status;
}
