/*
 * Diagnostic lines go to standard error, or to a sink that tests set, under one process-wide
 * mutex, so each line comes out whole. The debug switch is read from the environment once. The
 * sink swap and both writers take the same lock, so a line is never handed to a sink while it is
 * being replaced.
 */
#include "debug.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "utf8.hpp"

namespace qorvane {
namespace {

std::mutex& stderr_mutex() {
  static std::mutex m;
  return m;
}

std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}

// The line feed is added in one buffer so that a single fwrite carries the whole line, and the
// flush puts it out at once.
void write_locked(std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool init_debug_flag() {
  const char* value = std::getenv("QORVANE_DEBUG");
  return value != nullptr && is_valid_utf8(value);
}

bool debug_enabled() {
  static const bool enabled = init_debug_flag();
  return enabled;
}

void write_debug_line(std::string_view line) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  if (sink()) {
    sink()(line);
    return;
  }
  write_locked(line);
}

void set_debug_sink(std::function<void(std::string_view)> s) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  sink() = std::move(s);
}

void write_stderr_line(std::string_view line) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  write_locked(line);
}

}  // namespace qorvane
