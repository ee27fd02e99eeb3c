// The terminal's debug log: one process-wide, optional, append-only file of
// plain lines (no time stamps), written by the UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qorvane {

// Opens `path` for appending ("~/" expands to $HOME, or "." without it),
// creating missing directories (0700) and a missing file (0600), and makes
// it the debug log in place of the previous one. Failures are silent: the
// previous file stays.
void open_debug_log(std::string_view path);

// True while a debug-log file is open.
bool debug_log_open();

// Appends `line` and a line feed when a file is open; write errors are ignored.
void write_debug_log(std::string_view line);

// Builds the line with make_line() only when a file is open, so that nothing
// is formatted while there is no debug log.
template <class MakeLine>
void debug_log(MakeLine&& make_line) {
  if (debug_log_open()) write_debug_log(std::forward<MakeLine>(make_line)());
}

// Closes the file (tests only; the program never closes it).
void close_debug_log_for_tests();

}  // namespace qorvane
