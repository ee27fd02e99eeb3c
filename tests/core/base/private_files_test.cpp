// Narrowing what others can reach to the trader alone: regular files and
// folders only, never through a symlink, never a pipe's open held up, and
// what a file holds kept.
#include "base/private_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"

namespace qorvane {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::ScratchDir;

enum class Kind { File, Folder, Pipe, Link, Missing };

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
    switch (tc.kind) {
      case Kind::File:
        testing::write_file(at, "rows");
        ASSERT_EQ(::chmod(at.c_str(), tc.mode), 0);
        break;
      case Kind::Folder:
        fs::create_directory(at);
        ASSERT_EQ(::chmod(at.c_str(), tc.mode), 0);
        break;
      case Kind::Pipe:
        ASSERT_EQ(::mkfifo(at.c_str(), tc.mode), 0);
        ASSERT_EQ(::chmod(at.c_str(), tc.mode), 0);
        break;
      case Kind::Link:
        if (tc.as_folder) {
          fs::create_directory(target);
        } else {
          testing::write_file(target, "rows");
        }
        ASSERT_EQ(::chmod(target.c_str(), tc.mode), 0);
        fs::create_symlink(target, at);
        break;
      case Kind::Missing:
        break;
    }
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

}  // namespace
}  // namespace qorvane
