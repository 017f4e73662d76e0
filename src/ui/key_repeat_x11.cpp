#include "ui/key_repeat.h"

#include <QGuiApplication>
#include <iostream>

// Last: Xlib's macros (None, Bool, Status) would clash with names in Qt's headers.
#include <X11/XKBlib.h>

namespace ui {

void ask_for_detectable_key_repeat() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) {
        return;  // not on X11
    }
    Bool detectable = False;
    if (XkbSetDetectableAutoRepeat(x11->display(), True, &detectable) == False || !detectable) {
        // Held letters may then stutter where the computer is busy; everything else works.
        std::cerr << "ongaku: the X server does not offer detectable key repeat\n";
    }
}

}  // namespace ui
