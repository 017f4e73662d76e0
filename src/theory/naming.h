#pragma once

#include <string>

namespace theory {

// A note's name and octave, sharps as on the keyboard's labels: 60 is "C4", 61 "C#4".
[[nodiscard]] std::string note_name(int note);

}  // namespace theory
