#include "trading/settings/config_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "trading/settings/config.hpp"
#include "trading/settings/config_writer.hpp"
#include "base/utf8.hpp"

namespace qorvane {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// The directory that holds `qorvane/config.toml`.
std::optional<fs::path> config_base_dir() {
  if (std::getenv("APPDATA")) {
    // Windows' variable, used as it is wherever someone sets it.
    if (auto appdata = env_text("APPDATA")) return fs::path(*appdata);
    return std::nullopt;
  }
  // XDG base directories: a relative XDG_CONFIG_HOME is to be ignored.
  if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg);
  }
  if (auto home = env_text("HOME"); home && !home->empty()) return fs::path(*home) / ".config";
  return std::nullopt;
}

std::string os_error(int err) { return std::generic_category().message(err); }

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd_ = -1;
  std::string path_;
};

// Creates a fresh file next to `target`, with the mode a plain create would
// give (0666 less the umask).
int create_temp_beside(const fs::path& target, TempFile& tmp) {
  std::random_device rd;
  const fs::path dir = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fmt::format(".{}.{:08x}.tmp", target.filename().string(), rd());
    std::string path = (dir.empty() ? fs::path(name) : dir / name).string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      tmp.fd_ = fd;
      tmp.path_ = std::move(path);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Writes the whole text to a temporary file in the target's directory and
// renames it over the target, so that a crash or a full disk never leaves a
// half-written configuration behind. Returns 0 or the errno of the failure.
int replace_file(const fs::path& given, std::string_view text) {
  fs::path target = given;
  std::error_code ec;
  // A symlinked configuration (dotfile repositories) stays a symlink: the
  // file it points to is the one replaced.
  if (fs::is_symlink(given, ec)) {
    fs::path resolved = fs::canonical(given, ec);
    if (!ec) target = resolved;
  }

  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    // Renaming would override a read-only file; refuse as a direct write would.
    int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return errno;
    ::close(probe);
  }

  TempFile tmp;
  if (int err = create_temp_beside(target, tmp)) return err;
  if (exists && ::fchmod(tmp.fd_, st.st_mode & 07777) != 0) return errno;

  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(tmp.fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(tmp.fd_) != 0) return errno;
  int fd = tmp.fd_;
  tmp.fd_ = -1;
  if (::close(fd) != 0) return errno;
  if (::rename(tmp.path_.c_str(), target.c_str()) != 0) return errno;
  tmp.path_.clear();

  // Make the rename itself durable; a failure here loses nothing already written.
  fs::path dir = target.parent_path();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

}  // namespace

Result<fs::path> config_path() {
  if (auto base = config_base_dir()) return *base / "qorvane" / "config.toml";
  return Error::Config("Cannot determine APPDATA directory");
}

Result<void> Config::save(std::optional<std::string_view> path) const {
  fs::path target;
  if (path && !path->empty()) {
    target = fs::path(std::string(*path));
  } else {
    auto def = config_path();
    if (!def) return def.error();
    target = std::move(def.value());
  }

  const fs::path dir = target.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error::Config(fmt::format("Failed to create config directory {}: {}", dir.string(), ec.message()));
  }

  auto text = config_toml_text(*this);
  if (!text) return text.error();

  if (int err = replace_file(target, *text)) {
    return Error::Config(fmt::format("Failed to write {}: {}", target.string(), os_error(err)));
  }
  return {};
}

}  // namespace qorvane
