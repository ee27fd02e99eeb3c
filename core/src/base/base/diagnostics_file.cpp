#include "base/diagnostics_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/private_files.hpp"

namespace qorvane {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Owner-only, as sls_debug.log: the lines carry account ids and the
// platform's answers, which standard error showed only to the trader. A
// symlink in FILE's place is refused (the lines would go wherever it
// points), and a file that others can read is narrowed through the
// descriptor, so that it is the file opened that changes. Devices such as
// /dev/null are written as they are. -1 with errno set on failure.
int open_private_for_append(const std::filesystem::path& path, std::uint64_t& size) {
  const int fd = open_private_file(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  if (const std::error_code ec = narrow_to_owner(fd, st)) {
    ::close(fd);
    errno = ec.value();
    return -1;
  }
  size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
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

const char* were(std::uint64_t n) { return n == 1 ? "was" : "were"; }

}  // namespace

DiagnosticsFile::DiagnosticsFile(std::filesystem::path path, std::uint64_t max_bytes)
    : path_(std::move(path)), previous_(with_suffix(path_, ".1")), max_bytes_(max_bytes) {
  // The open below says whether a folder that could not be made mattered.
  if (path_.has_parent_path()) (void)create_private_directories(path_.parent_path());
  open();
}

DiagnosticsFile::~DiagnosticsFile() {
  if (fd_ >= 0) ::close(fd_);
}

void DiagnosticsFile::open() {
  fd_ = open_private_for_append(path_, size_);
  if (fd_ < 0) fail(Failure::Open, errno);
}

void DiagnosticsFile::fail(Failure what, int error) {
  failure_errno_.store(error, kRelaxed);
  failure_.store(what, std::memory_order_release);
}

bool DiagnosticsFile::fits(std::string_view line) const {
  return size_ == 0 || size_ + line.size() <= max_bytes_;
}

// Keeps one previous file: FILE becomes FILE.1 and the lines go on in a new
// FILE. FILE is opened again by its name either way, so that the lines go
// where the name leads now. Returns 0, or the errno of a refused rename:
// FILE then still holds all it held.
int DiagnosticsFile::start_new_file() {
  const int refused = ::rename(path_.c_str(), previous_.c_str()) == 0 ? 0 : errno;
  if (refused == 0) {
    rotated_away_.store(rotated_away_.load(kRelaxed) + in_previous_.load(kRelaxed), kRelaxed);
    in_previous_.store(in_file_.load(kRelaxed), kRelaxed);
    in_file_.store(0, kRelaxed);
  }
  ::close(fd_);
  size_ = 0;
  open();
  return refused;
}

void DiagnosticsFile::append(std::string_view line) {
  int refused = 0;
  if (fd_ >= 0 && !fits(line)) refused = start_new_file();
  if (fd_ < 0) {
    dropped_.fetch_add(1, kRelaxed);
    return;
  }
  if (refused != 0 && !fits(line)) {
    // FILE could not be moved aside: it keeps what it holds and stays
    // within the bound, so the line is dropped. A later line tries again.
    fail(Failure::Rename, refused);
    dropped_.fetch_add(1, kRelaxed);
    return;
  }
  if (const int error = write_all(fd_, line); error != 0) {
    fail(Failure::Write, error);
    dropped_.fetch_add(1, kRelaxed);
    return;
  }
  size_ += line.size();
  in_file_.fetch_add(1, kRelaxed);
}

std::string DiagnosticsFile::note() const {
  const std::uint64_t in_file = in_file_.load(kRelaxed);
  const std::uint64_t in_previous = in_previous_.load(kRelaxed);
  const std::uint64_t rotated_away = rotated_away_.load(kRelaxed);
  const std::uint64_t dropped = dropped_.load(kRelaxed);
  const std::string path = path_.string();
  std::string reason;
  if (dropped > 0) {
    const std::string error = std::generic_category().message(failure_errno_.load(kRelaxed));
    switch (failure_.load(std::memory_order_acquire)) {
      case Failure::Write:
        reason = fmt::format("cannot write to {}: {}", path, error);
        break;
      case Failure::Rename:
        reason = fmt::format("cannot rename {} to {}: {}", path, previous_.string(), error);
        break;
      default:
        reason = fmt::format("cannot open {}: {}", path, error);
        break;
    }
  }
  if (in_file == 0 && in_previous == 0) {
    if (dropped == 0) return "";
    return fmt::format("qorvane-tui: {} diagnostic {} of this run {} dropped: {}", dropped,
                       dropped == 1 ? "line" : "lines", were(dropped), reason);
  }
  std::string note = "qorvane-tui: this run's diagnostic lines are in ";
  if (in_file == 0) {
    note += previous_.string();
  } else if (in_previous == 0) {
    note += path;
  } else {
    note += fmt::format("{} (the earlier ones in {})", path, previous_.string());
  }
  // Lost lines, the oldest first: those a second new file took with the
  // FILE.1 it replaced, then those never written.
  const char* but = ", but ";
  if (rotated_away > 0) {
    note += but;
    note += rotated_away == 1 ? std::string("the first one was rotated away")
                              : fmt::format("the first {} were rotated away", rotated_away);
    but = " and ";
  }
  if (dropped > 0) note += fmt::format("{}{} {} dropped: {}", but, dropped, were(dropped), reason);
  return note;
}

}  // namespace qorvane
