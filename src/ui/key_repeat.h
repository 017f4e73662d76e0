#pragma once

namespace ui {

// Asks the window system to repeat a held key as presses alone. X11 repeats a held key as a
// release and a press, which Qt marks as a repeat only when the press has already arrived as the
// release is handled; a busy program then sees a held letter let go and struck again, and the
// note stutters. With XKB's detectable auto-repeat the server sends no such release, so a held
// key sounds once and its real release still ends it at once. Elsewhere (Wayland, Windows)
// repeats come as presses alone already, and this does nothing. Call it once the application
// object exists.
void ask_for_detectable_key_repeat();

}  // namespace ui
