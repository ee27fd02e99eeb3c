#include "base/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qorvane {
namespace {

std::error_code os_error(int error) { return std::error_code(error, std::generic_category()); }

bool names_a_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Through the descriptor, so that it is the file opened that changes, not
// one put in its place since.
std::error_code narrow_open(int fd, mode_t kind, mode_t mode, struct stat& st) {
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if ((st.st_mode & S_IFMT) != kind || (st.st_mode & 077) == 0) return {};
  return ::fchmod(fd, mode) == 0 ? std::error_code() : os_error(errno);
}

// Opened for reading only, neither created nor truncated: what it holds
// stays. O_NONBLOCK keeps a pipe in its place from holding the open up.
std::error_code narrow_path(const std::filesystem::path& path, int flags, mode_t kind, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  struct stat st {};
  const std::error_code ec = narrow_open(fd, kind, mode, st);
  ::close(fd);
  return ec;
}

}  // namespace

// From the deepest folder that exists down: a folder is made only where
// none was, so no existing one is ever touched.
std::error_code create_private_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::error_code() : os_error(ENOTDIR);
  if (errno != ENOENT) return os_error(errno);
  if (const auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto ec = create_private_directories(parent)) return ec;
  }
  if (::mkdir(dir.c_str(), kPrivateDirMode) == 0) return {};
  const int error = errno;
  // Another thread (a second journal thread, say) made it meanwhile.
  if (error == EEXIST && names_a_folder(dir)) return {};
  return os_error(error);
}

int open_private_file(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC | O_NOCTTY, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::error_code narrow_to_owner(int fd, struct stat& st) { return narrow_open(fd, S_IFREG, kPrivateFileMode, st); }

std::error_code narrow_private_file(const std::filesystem::path& file) {
  return narrow_path(file, 0, S_IFREG, kPrivateFileMode);
}

std::error_code narrow_private_directory(const std::filesystem::path& dir) {
  return narrow_path(dir, O_DIRECTORY, S_IFDIR, kPrivateDirMode);
}

}  // namespace qorvane
