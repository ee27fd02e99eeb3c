#include "base/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qorvane {
namespace {

std::error_code os_error(int error) { return std::error_code(error, std::generic_category()); }

// A `kind` (regular file, folder) that group or other may reach.
bool others_reach(const struct stat& st, mode_t kind) {
  return (st.st_mode & S_IFMT) == kind && (st.st_mode & 077) != 0;
}

bool names_a_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Through an O_PATH descriptor, which opens nothing: what the file holds
// stays, a pipe in its place cannot hold the open up, and closing it
// releases no lock. fchmod refuses such a descriptor, so the mode is set
// through its /proc/self/fd name, which is the file opened, not one put in
// its place since.
std::error_code narrow_path(const std::filesystem::path& path, int flags, mode_t kind, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  std::error_code ec;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = os_error(errno);
  } else if (S_ISLNK(st.st_mode)) {
    ec = os_error(ELOOP);  // as an open with O_NOFOLLOW says
  } else if (others_reach(st, kind)) {
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    if (::chmod(opened.c_str(), mode) != 0) ec = os_error(errno);
  }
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

// mknod, not open: a new name gets a file with no descriptor made, so none
// is closed even when another thread's SQLite has opened and locked the
// file the moment it appeared.
std::error_code create_private_file(const std::filesystem::path& path) {
  int rc;
  do {
    rc = ::mknod(path.c_str(), S_IFREG | kPrivateFileMode, 0);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? std::error_code() : os_error(errno);
}

// Through the descriptor, so that it is the file opened that changes, not
// one put in its place since.
std::error_code narrow_to_owner(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (!others_reach(st, S_IFREG)) return {};
  return ::fchmod(fd, kPrivateFileMode) == 0 ? std::error_code() : os_error(errno);
}

std::error_code narrow_private_file(const std::filesystem::path& file) {
  return narrow_path(file, 0, S_IFREG, kPrivateFileMode);
}

std::error_code narrow_private_directory(const std::filesystem::path& dir) {
  return narrow_path(dir, O_DIRECTORY, S_IFDIR, kPrivateDirMode);
}

}  // namespace qorvane
