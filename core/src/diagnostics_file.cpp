/*
 * Diagnostic lines are appended to an owner-only file, which moves to FILE.1 once the next line
 * would pass the size bound. Counters and the last failure are kept for note(). append and the
 * rotation use fd_ and size_ only under the caller's lock. note reads only the atomics and the
 * constant paths, which is why it can run from any thread.
 */
#include "diagnostics_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace qorvane {
namespace {

// Owner-only, as sls_debug.log: the lines carry account ids and the
// platform's answers, which standard error showed only to the trader.
constexpr mode_t kFileMode = 0600;

int open_for_append(const std::filesystem::path& path, int extra_flags) {
  int fd;
  // The open is retried while a signal interrupts it. Any other failure returns -1 with errno left
  // for the caller.
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | extra_flags, kFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// 0 when all of `bytes` went out, else the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes no bytes is reported as EIO rather than retried, so the loop ends.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

}  // namespace

DiagnosticsFile::DiagnosticsFile(std::filesystem::path path, std::uint64_t max_bytes)
    : path_(std::move(path)), previous_(with_suffix(path_, ".1")), max_bytes_(max_bytes) {
  open();
}

DiagnosticsFile::~DiagnosticsFile() {
  if (fd_ >= 0) ::close(fd_);
}

void DiagnosticsFile::open() {
  if (path_.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);  // the open below says whether it mattered
  }
  fd_ = open_for_append(path_, 0);
  if (fd_ < 0) {
    fail(Failure::Open, errno);
    return;
  }
  struct stat st {};
  // The size starts at what earlier runs left, so the bound counts them too. A 900-byte file with
  // a 1000-byte bound rotates before a 200-byte line.
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void DiagnosticsFile::fail(Failure what, int error) {
  // The errno is stored before the kind, which uses release order. note loads the kind with
  // acquire, so it sees the errno that belongs to it.
  failure_errno_.store(error, std::memory_order_relaxed);
  failure_.store(what, std::memory_order_release);
}

// Keeps one previous file: FILE becomes FILE.1 and the lines go on in a new
// FILE. When the rename is refused the file starts over instead, so the size
// stays bounded either way.
void DiagnosticsFile::start_new_file() {
  ::close(fd_);
  fd_ = -1;
  size_ = 0;
  // When the rename is refused, the same file is reopened with O_TRUNC, so its old lines are lost
  // and the size restarts at zero.
  const bool kept = ::rename(path_.c_str(), previous_.c_str()) == 0;
  fd_ = open_for_append(path_, kept ? 0 : O_TRUNC);
  if (fd_ < 0) {
    fail(Failure::Open, errno);
    return;
  }
  if (kept) started_new_.store(true, std::memory_order_relaxed);
}

void DiagnosticsFile::append(std::string_view line) {
  // The size_ > 0 test keeps a single line longer than the bound from rotating an empty file again
  // and again. Such a line is written whole into the fresh file.
  if (fd_ >= 0 && size_ > 0 && size_ + line.size() > max_bytes_) start_new_file();
  // This is also reached after a failed open or rotation. Nothing reopens the file, so every later
  // line is dropped and counted.
  if (fd_ < 0) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (const int error = write_all(fd_, line); error != 0) {
    fail(Failure::Write, error);
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  size_ += line.size();
  written_.fetch_add(1, std::memory_order_relaxed);
}

std::string DiagnosticsFile::note() const {
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
  const std::string path = path_.string();
  if (dropped == 0) {
    if (written == 0) return "";
    if (started_new_.load(std::memory_order_relaxed)) {
      return fmt::format("qorvane-tui: this run's diagnostic lines are in {} (the earlier ones in {})", path,
                         previous_.string());
    }
    return fmt::format("qorvane-tui: this run's diagnostic lines are in {}", path);
  }
  const Failure failure = failure_.load(std::memory_order_acquire);
  // The reason names the last recorded failure. For example, lines dropped after a failed open
  // report that open's errno.
  const std::string reason = fmt::format("{} {}: {}", failure == Failure::Write ? "cannot write to" : "cannot open",
                                         path, std::generic_category().message(failure_errno_.load()));
  if (written == 0) {
    return fmt::format("qorvane-tui: {} diagnostic {} of this run {} dropped: {}", dropped,
                       dropped == 1 ? "line" : "lines", dropped == 1 ? "was" : "were", reason);
  }
  return fmt::format("qorvane-tui: this run's diagnostic lines are in {}, but {} {} dropped: {}", path, dropped,
                     dropped == 1 ? "was" : "were", reason);
}

}  // namespace qorvane
