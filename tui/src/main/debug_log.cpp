#include "main/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/private_files.hpp"
#include "base/utf8.hpp"

namespace qorvane {
namespace {

struct DebugLogSink {
  std::mutex mutex;
  int fd = -1;
  std::atomic<bool> open{false};
};

DebugLogSink& sink() {
  static DebugLogSink s;
  return s;
}

std::string expand_home(std::string_view path) {
  if (path.substr(0, 2) != "~/") return std::string(path);
  const char* home = std::getenv("HOME");
  std::string base = home && is_valid_utf8(home) ? std::string(home) : std::string(".");
  return base + "/" + std::string(path.substr(2));
}

}  // namespace

void open_debug_log(std::string_view path) {
  const std::filesystem::path file(expand_home(path));
  if (file.has_parent_path()) (void)create_private_directories(file.parent_path());  // the open says if it mattered
  // Unbuffered: each line is one write(), nothing to flush. The lines tell
  // what the trader traded and where, so a new file is the trader's alone;
  // one that exists keeps the mode the trader gave it.
  const int fd = open_private_file(file, O_WRONLY | O_APPEND);
  if (fd < 0) return;
  auto& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fd >= 0) ::close(s.fd);
  s.fd = fd;
  s.open.store(true, std::memory_order_release);
}

bool debug_log_open() { return sink().open.load(std::memory_order_acquire); }

void write_debug_log(std::string_view line) {
  auto& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fd < 0) return;
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  [[maybe_unused]] auto n = ::write(s.fd, text.data(), text.size());
}

void close_debug_log_for_tests() {
  auto& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.open.store(false, std::memory_order_release);
}

}  // namespace qorvane
