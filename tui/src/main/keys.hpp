// Key presses of the terminal: dispatch by mode, and the main-screen keys.
#pragma once

#include "main/app.hpp"
#include "toolkit/terminal/event.hpp"

namespace qorvane {

// Hands one key press to the handler of app.mode. True when the program is
// to quit (the event loop then disconnects and ends).
bool handle_key(App& app, const tk::KeyEvent& key);

// One key press on the main screen; true only for "q". The key code alone
// decides (modifiers are ignored); keys that are not main-screen keys go to
// the hotkeys while connected.
bool handle_main_key(App& app, tk::KeyCode code, tk::KeyModifiers modifiers);

// Key "c": a new connect-result queue and a detached connection thread that
// runs the configured broker's connect with a copy of app.config.
void start_connect(App& app);

// One key press while the Configuration popup is open.
void handle_config_key(App& app, tk::KeyCode code, tk::KeyModifiers modifiers);

}  // namespace qorvane
