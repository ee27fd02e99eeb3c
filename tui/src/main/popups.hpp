// The popup drawn over the main screen when the mode is not Main.
#pragma once

#include "main/app.hpp"
#include "toolkit/terminal/frame.hpp"

namespace qorvane {

// Draws the popup of app.mode over the whole frame; nothing for Mode::Main.
inline void draw_popup(tk::Frame&, const App&) {}

}  // namespace qorvane
