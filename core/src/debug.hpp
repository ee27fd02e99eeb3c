// The process-wide debug switch (QORVANE_DEBUG) and the tagged diagnostic
// lines it enables on standard error.
#pragma once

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

// Replaces where debug lines go (standard error by default); an empty
// function restores standard error. For tests that capture the lines.
void set_debug_sink(std::function<void(std::string_view)> sink);

// Writes one whole line to standard error under the standard-error lock,
// whatever the debug switch says (for the lines that are always written).
void write_stderr_line(std::string_view line);

}  // namespace qorvane
