// Making and narrowing what only the trader may read: regular files and
// folders only, never through a symlink, never a pipe's open held up, what
// a file holds kept, and no lock the process holds on it dropped.
#include "base/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "support/posix_locks.hpp"

namespace qorvane {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::ScopedUmask;
using testing::ScratchDir;

enum class Kind { File, Folder, Pipe, Link, Missing };

// Puts a thing of `kind` at `at`: a file holding "rows", a folder or a pipe,
// each at `mode`, or a symlink to `target`. False when a step fails.
bool make(Kind kind, const fs::path& at, int mode, const fs::path& target = {}) {
  switch (kind) {
    case Kind::File:
      testing::write_file(at, "rows");
      break;
    case Kind::Folder:
      if (!fs::create_directory(at)) return false;
      break;
    case Kind::Pipe:
      if (::mkfifo(at.c_str(), static_cast<mode_t>(mode)) != 0) return false;
      break;
    case Kind::Link:
      fs::create_symlink(target, at);
      return true;
    case Kind::Missing:
      return true;
  }
  return ::chmod(at.c_str(), static_cast<mode_t>(mode)) == 0;
}

TEST(NarrowPrivate, OnlyRegularFilesAndFoldersThemselves) {
  struct Case {
    const char* name;
    Kind kind;
    int mode;  // as made
    bool as_folder;  // narrowed as a folder, else as a file
    int after;  // of the name itself (lstat)
    int error;  // errno in the result, 0 for none
  };
  const Case cases[] = {
      {"file 0644", Kind::File, 0644, false, 0600, 0},
      {"file 0640", Kind::File, 0640, false, 0600, 0},
      {"file 0604", Kind::File, 0604, false, 0600, 0},
      {"file 0600", Kind::File, 0600, false, 0600, 0},
      {"file 0400", Kind::File, 0400, false, 0400, 0},  // nothing to take away: kept
      {"folder 0755", Kind::Folder, 0755, true, 0700, 0},
      {"folder 0750", Kind::Folder, 0750, true, 0700, 0},
      {"folder 0700", Kind::Folder, 0700, true, 0700, 0},
      {"a folder as a file", Kind::Folder, 0755, false, 0755, 0},
      {"a file as a folder", Kind::File, 0644, true, 0644, ENOTDIR},
      {"pipe", Kind::Pipe, 0644, false, 0644, 0},
      {"symlink to a file", Kind::Link, 0644, false, 0777, ELOOP},
      {"symlink to a folder", Kind::Link, 0755, true, 0777, ENOTDIR},
      {"missing", Kind::Missing, 0, false, -1, ENOENT},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ScratchDir dir;
    const fs::path at = dir / "it";
    const fs::path target = dir / "target";
    if (tc.kind == Kind::Link) {
      ASSERT_TRUE(make(tc.as_folder ? Kind::Folder : Kind::File, target, tc.mode));
    }
    ASSERT_TRUE(make(tc.kind, at, tc.mode, target));
    const std::error_code ec = tc.as_folder ? narrow_private_directory(at) : narrow_private_file(at);
    EXPECT_EQ(ec.value(), tc.error) << ec.message();
    EXPECT_EQ(mode_of(at), tc.after);
    if (tc.kind == Kind::Link) {
      EXPECT_EQ(mode_of(target), tc.mode);
    }
    if (tc.kind == Kind::File) {
      EXPECT_EQ(testing::read_file(at), "rows");
    }
  }
}

// A new name gets an empty file only the trader can read, under the common
// umask 022; anything already there is left exactly as it was, and nothing
// is made at the far end of a symlink.
TEST(CreatePrivateFile, OnlyWhereNoNameIs) {
  struct Case {
    const char* name;
    Kind kind;
    int error;
    int after;  // of the name itself (lstat)
  };
  const Case cases[] = {
      {"missing", Kind::Missing, 0, 0600},
      {"file 0644", Kind::File, EEXIST, 0644},
      {"folder", Kind::Folder, EEXIST, 0755},
      {"pipe", Kind::Pipe, EEXIST, 0644},
      {"symlink to nothing", Kind::Link, EEXIST, 0777},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ScopedUmask umask(022);
    ScratchDir dir;
    const fs::path at = dir / "it";
    ASSERT_TRUE(make(tc.kind, at, tc.kind == Kind::Folder ? 0755 : 0644, dir / "target"));
    const std::error_code ec = create_private_file(at);
    EXPECT_EQ(ec.value(), tc.error) << ec.message();
    EXPECT_EQ(mode_of(at), tc.after);
    if (tc.kind == Kind::Missing) {
      EXPECT_TRUE(fs::is_regular_file(at));
      EXPECT_EQ(fs::file_size(at), 0u);
    }
    if (tc.kind == Kind::File) {
      EXPECT_EQ(testing::read_file(at), "rows");
    }
    EXPECT_FALSE(fs::exists(dir / "target"));
  }
}

// Closing any descriptor of a file drops every POSIX lock the process holds
// on it. Making and narrowing the journal's files beside SQLite, which
// locks them through descriptors of its own, must keep those locks.
TEST(PrivateFiles, ALockHeldOnTheFileIsKept) {
  ScratchDir dir;
  const fs::path file = dir / "orders.db";
  testing::write_file(file, "rows");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 128;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  const std::vector<std::string> held = {"READ 128-128"};
  ASSERT_EQ(testing::posix_locks_on(::getpid(), file), held);

  EXPECT_FALSE(narrow_private_file(file));
  EXPECT_EQ(mode_of(file), 0600);
  EXPECT_EQ(testing::posix_locks_on(::getpid(), file), held) << "narrowed";
  EXPECT_EQ(create_private_file(file).value(), EEXIST);
  EXPECT_EQ(testing::posix_locks_on(::getpid(), file), held) << "made again";
  ::close(fd);
  EXPECT_TRUE(testing::posix_locks_on(::getpid(), file).empty());
}

}  // namespace
}  // namespace qorvane
