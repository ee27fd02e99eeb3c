#include "base/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace qorvane {
namespace {

std::error_code os_error(int error) { return std::error_code(error, std::generic_category()); }

bool names_a_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

}  // namespace qorvane
