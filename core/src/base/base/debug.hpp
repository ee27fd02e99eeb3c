// The process-wide debug switch (QORVANE_DEBUG) and the one funnel every
// tagged diagnostic line goes through: standard error, or the diagnostics
// file while the terminal's screen is up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qorvane {

// True when QORVANE_DEBUG is present with a valid UTF-8 value (any value, also empty).
bool init_debug_flag();

// The switch, computed once on the first call and fixed afterwards.
bool debug_enabled();

// Writes one whole line (a "\n" is appended) to the debug sink, never
// interleaving with lines of other threads. Callers check debug_enabled first.
void write_debug_line(std::string_view line);

// Writes the line built by make_line() only when the switch is on, so that
// nothing is formatted while debugging is off.
template <class MakeLine>
void debug_line(MakeLine&& make_line) {
  if (debug_enabled()) write_debug_line(std::forward<MakeLine>(make_line)());
}

// Replaces where debug lines go (by default where every line goes:
// standard error, or the diagnostics file while the screen is up); an empty
// function restores that. For tests that capture the lines.
void set_debug_sink(std::function<void(std::string_view)> sink);

// Writes one whole line, whatever the debug switch says (for the lines that
// are always written), under the same lock as the debug lines: to standard
// error, or to the diagnostics file while the screen is up (see
// divert_diagnostics below). A debug sink does not catch it.
void write_stderr_line(std::string_view line);

// How big the diagnostics file grows before a new one starts.
inline constexpr std::uint64_t kDiagnosticsFileMaxBytes = 4 * 1024 * 1024;

// From this call on, the lines above go to `file` instead of standard error
// (appended whole under the same lock; past `max_bytes` the file becomes
// FILE.1 and a new one starts). The terminal calls it before its screen
// takes over the terminal that standard error shows on: the lines would
// otherwise be drawn over the screen. When the file cannot be opened or
// written the lines are dropped, never sent to the screen.
void divert_diagnostics(std::filesystem::path file, std::uint64_t max_bytes = kDiagnosticsFileMaxBytes);

// The one line to say on standard error once the screen is closed: where
// this run's diverted lines went, or how many were dropped and why. Empty
// when nothing was diverted. Does not wait for the lock the lines are
// written under, so that a fatal-failure report can ask for it whatever
// thread holds that lock; a divert or a stop on another thread meanwhile
// cannot free the file it reads.
std::string diverted_diagnostics_note();

// Sends the lines to standard error again (for tests; the terminal diverts
// once, for the rest of the process).
void stop_diverting_diagnostics();

}  // namespace qorvane
