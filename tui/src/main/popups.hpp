// The popups drawn over the main screen when the mode is not Main: Order
// Entry, Switch Account and Configuration, each a cleared, bordered box
// centred in the terminal.
#pragma once

#include <cstdint>

#include "main/app.hpp"
#include "toolkit/layout/rect.hpp"
#include "toolkit/terminal/frame.hpp"

namespace qorvane {

// Draws the popup of app.mode over the whole frame; nothing for Mode::Main.
void draw_popup(tk::Frame& frame, const App& app);

// A rectangle of the requested size (cut to the area) centred in `area`;
// an odd remainder goes to the right and bottom.
tk::Rect centered_rect(std::uint16_t width, std::uint16_t height, tk::Rect area);

void draw_order_entry_popup(tk::Frame& frame, const App& app);
void draw_switch_account_popup(tk::Frame& frame, const App& app);
void draw_configuration_popup(tk::Frame& frame, const App& app);

}  // namespace qorvane
