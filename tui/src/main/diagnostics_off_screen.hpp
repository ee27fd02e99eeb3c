// Keeps the tagged diagnostic lines off the full-screen display: while the
// screen is up on the terminal that standard error shows on, they go to the
// diagnostics file beside the order journal instead.
#pragma once

#include <filesystem>

namespace qorvane {

// $HOME/.local/share/qorvane/diagnostics.log, beside orders.db.
std::filesystem::path diagnostics_path();

// Diverts the lines to diagnostics_path() when standard error is the
// terminal the screen is drawn on. A standard error sent to a file, a pipe
// or another terminal keeps getting them as before. Call it before the
// screen goes up; say diverted_diagnostics_note() once it is closed.
void keep_diagnostics_off_screen();

}  // namespace qorvane
