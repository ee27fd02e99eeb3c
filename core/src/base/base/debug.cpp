#include "base/debug.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "base/diagnostics_file.hpp"
#include "base/utf8.hpp"

namespace qorvane {
namespace {

// The diagnostics file as the note sees it. Its lock is held only to copy
// or replace the pointer, never while a line is written, so a note does not
// wait for the lines; and the share a note takes keeps the file alive while
// it reads, whatever a divert or a stop does meanwhile.
class PublishedFile {
 public:
  std::shared_ptr<const DiagnosticsFile> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_;
  }
  void set(std::shared_ptr<const DiagnosticsFile> file) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.swap(file);  // the old share goes after the lock
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const DiagnosticsFile> file_;
};

// Where the lines go, behind the one lock that keeps lines of different
// threads whole.
struct Funnel {
  std::mutex mutex;
  std::function<void(std::string_view)> debug_sink;  // tests capturing debug lines
  std::shared_ptr<DiagnosticsFile> file;             // while the screen is up
  PublishedFile published;                           // the same file, for the note
};

Funnel& funnel() {
  static Funnel f;
  return f;
}

void write_locked(Funnel& f, std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  if (f.file) {
    f.file->append(whole);
    return;
  }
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
  Funnel& f = funnel();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (f.debug_sink) {
    f.debug_sink(line);
    return;
  }
  write_locked(f, line);
}

void set_debug_sink(std::function<void(std::string_view)> s) {
  Funnel& f = funnel();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.debug_sink = std::move(s);
}

void write_stderr_line(std::string_view line) {
  Funnel& f = funnel();
  std::lock_guard<std::mutex> lock(f.mutex);
  write_locked(f, line);
}

void divert_diagnostics(std::filesystem::path file, std::uint64_t max_bytes) {
  // Opened outside the lock: creating the directory may take a while, and
  // lines keep flowing to standard error meanwhile.
  auto opened = std::make_shared<DiagnosticsFile>(std::move(file), max_bytes);
  Funnel& f = funnel();
  std::shared_ptr<DiagnosticsFile> replaced;  // closed after the lock is let go
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    replaced = std::exchange(f.file, std::move(opened));
    f.published.set(f.file);
  }
}

std::string diverted_diagnostics_note() {
  const std::shared_ptr<const DiagnosticsFile> file = funnel().published.get();
  return file ? file->note() : std::string();
}

void stop_diverting_diagnostics() {
  Funnel& f = funnel();
  std::shared_ptr<DiagnosticsFile> replaced;  // closed after the lock is let go
  std::lock_guard<std::mutex> lock(f.mutex);
  f.published.set(nullptr);
  replaced = std::move(f.file);
}

}  // namespace qorvane
