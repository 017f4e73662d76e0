#include "ui/key_repeat.h"

namespace ui {

// Without X11 a held key repeats as presses alone, which Qt marks as repeats.
void ask_for_detectable_key_repeat() {}

}  // namespace ui
