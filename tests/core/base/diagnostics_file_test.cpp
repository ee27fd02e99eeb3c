// The diagnostics file on a real disk: lines appended after what earlier
// runs left, owner-only files and folders, a new file past the size bound
// with one previous kept and a note that says what of this run is still
// kept, a file that cannot be moved aside, and a file that cannot be opened
// or written, which drops and counts the lines instead of failing.
#include "base/diagnostics_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"

namespace qorvane {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::ScopedUmask;
using testing::ScratchDir;
using testing::write_file;

std::string line_of(char c, std::size_t length) { return std::string(length - 1, c) + "\n"; }

TEST(DiagnosticsFile, CreatesItsDirectoryAndAppendsAfterEarlierRuns) {
  ScratchDir dir;
  const auto path = dir / "a" / "b" / "diagnostics.log";
  {
    DiagnosticsFile earlier(path, 1000);
    earlier.append("[ibkr] connecting to 127.0.0.1:4002 with client_id=2001\n");
  }
  DiagnosticsFile file(path, 1000);
  EXPECT_EQ(file.note(), "");  // nothing of this run yet
  file.append("[order] payload: {}\n");
  EXPECT_EQ(read_file(path), "[ibkr] connecting to 127.0.0.1:4002 with client_id=2001\n[order] payload: {}\n");
  EXPECT_EQ(file.note(), "qorvane-tui: this run's diagnostic lines are in " + path.string());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DiagnosticsFile, StartsANewFileAtTheBoundAndKeepsOnePrevious) {
  ScratchDir dir;
  const auto path = dir / "diagnostics.log";
  const auto previous = dir / "diagnostics.log.1";
  write_file(previous, "oldest\n");
  DiagnosticsFile file(path, 100);
  const std::string both =
      "qorvane-tui: this run's diagnostic lines are in " + path.string() + " (the earlier ones in " + previous.string() + ")";
  for (char c : {'a', 'b', 'c'}) file.append(line_of(c, 40));  // 120 bytes: the third starts a new file
  EXPECT_EQ(read_file(previous), line_of('a', 40) + line_of('b', 40));
  EXPECT_EQ(read_file(path), line_of('c', 40));
  EXPECT_EQ(file.note(), both);
  for (char c : {'d', 'e', 'f'}) file.append(line_of(c, 40));
  EXPECT_EQ(read_file(previous), line_of('c', 40) + line_of('d', 40));
  EXPECT_EQ(read_file(path), line_of('e', 40) + line_of('f', 40));
  // The second new file replaced the FILE.1 that held this run's first lines.
  EXPECT_EQ(file.note(), both + ", but the first 2 were rotated away");

  // A line longer than the bound still goes out whole, alone in its file.
  file.append(line_of('g', 300));
  EXPECT_EQ(read_file(path), line_of('g', 300));
  EXPECT_EQ(file.note(), both + ", but the first 4 were rotated away");
}

TEST(DiagnosticsFile, AFullFileFromAnEarlierRunMovesAsideAtTheFirstLine) {
  ScratchDir dir;
  const auto path = dir / "diagnostics.log";
  write_file(path, line_of('x', 90));
  DiagnosticsFile file(path, 100);
  EXPECT_EQ(read_file(path), line_of('x', 90));  // opening alone changes nothing
  file.append(line_of('y', 20));
  EXPECT_EQ(read_file(dir / "diagnostics.log.1"), line_of('x', 90));
  EXPECT_EQ(read_file(path), line_of('y', 20));
  // FILE.1 holds the earlier run's lines, none of this one's.
  EXPECT_EQ(file.note(), "qorvane-tui: this run's diagnostic lines are in " + path.string());
  file.append(line_of('z', 90));
  EXPECT_EQ(file.note(), "qorvane-tui: this run's diagnostic lines are in " + path.string() + " (the earlier ones in " +
                             (dir / "diagnostics.log.1").string() + ")");
}

// FILE.1 cannot be replaced (a folder has its name): FILE keeps every line
// it holds, takes what still fits, and the lines past the bound are counted
// as dropped with the reason. Once the way is clear a new file starts.
TEST(DiagnosticsFile, ARefusedRenameKeepsTheFileAndCountsTheLines) {
  ScratchDir dir;
  const auto path = dir / "diagnostics.log";
  const auto previous = dir / "diagnostics.log.1";
  std::filesystem::create_directories(previous / "in-the-way");
  DiagnosticsFile file(path, 100);
  for (char c : {'a', 'b', 'c'}) file.append(line_of(c, 40));
  file.append(line_of('d', 20));  // still fits
  EXPECT_EQ(read_file(path), line_of('a', 40) + line_of('b', 40) + line_of('d', 20));
  const std::string refused = "cannot rename " + path.string() + " to " + previous.string() + ": Is a directory";
  EXPECT_EQ(file.note(), "qorvane-tui: this run's diagnostic lines are in " + path.string() + ", but 1 was dropped: " +
                             refused);
  file.append(line_of('e', 40));
  EXPECT_EQ(read_file(path), line_of('a', 40) + line_of('b', 40) + line_of('d', 20));
  EXPECT_EQ(file.note(), "qorvane-tui: this run's diagnostic lines are in " + path.string() +
                             ", but 2 were dropped: " + refused);

  std::filesystem::remove_all(previous);
  file.append(line_of('f', 40));
  EXPECT_EQ(read_file(previous), line_of('a', 40) + line_of('b', 40) + line_of('d', 20));
  EXPECT_EQ(read_file(path), line_of('f', 40));
  EXPECT_EQ(file.note(), "qorvane-tui: this run's diagnostic lines are in " + path.string() + " (the earlier ones in " +
                             previous.string() + "), but 2 were dropped: " + refused);
}

// Under the common umask 022 the lines still go where only the trader can
// read them: the folders made for the file are 0700 (one that existed keeps
// its mode), the file and each new one after it 0600, and a file an earlier
// run left readable by others is narrowed, its lines kept.
TEST(DiagnosticsFile, OwnerOnlyUnderAnOpenUmask) {
  ScopedUmask umask(022);
  ScratchDir dir;
  const auto shared = dir / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  const auto path = shared / "qorvane" / "logs" / "diagnostics.log";
  {
    DiagnosticsFile file(path, 100);
    for (char c : {'a', 'b', 'c'}) file.append(line_of(c, 40));
  }
  EXPECT_EQ(mode_of(shared), 0755);
  EXPECT_EQ(mode_of(shared / "qorvane"), 0700);
  EXPECT_EQ(mode_of(shared / "qorvane" / "logs"), 0700);
  EXPECT_EQ(mode_of(path), 0600);
  EXPECT_EQ(mode_of(path.string() + ".1"), 0600);

  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  DiagnosticsFile again(path, 1000);
  EXPECT_EQ(mode_of(path), 0600);
  again.append(line_of('d', 40));
  EXPECT_EQ(read_file(path), line_of('c', 40) + line_of('d', 40));
}

TEST(DiagnosticsFile, LinesItCannotKeepAreCountedWithTheReason) {
  ScratchDir dir;
  write_file(dir / "plain", "a file where a directory should be\n");
  write_file(dir / "elsewhere", "");
  ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string reason;
  };
  const Case cases[] = {
      {"directory cannot be made", dir / "plain" / "qorvane" / "diagnostics.log",
       "cannot open " + (dir / "plain" / "qorvane" / "diagnostics.log").string() + ": Not a directory"},
      {"the path is a directory", dir.path(), "cannot open " + dir.path().string() + ": Is a directory"},
      {"the disk is full", "/dev/full", "cannot write to /dev/full: No space left on device"},
      // The lines would go wherever the link points.
      {"a symlink in its place", dir / "link",
       "cannot open " + (dir / "link").string() + ": Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiagnosticsFile file(c.path, 1000);
    file.append("[ibkr] one\n");
    EXPECT_EQ(file.note(), "qorvane-tui: 1 diagnostic line of this run was dropped: " + c.reason);
    file.append("[ibkr] two\n");
    EXPECT_EQ(file.note(), "qorvane-tui: 2 diagnostic lines of this run were dropped: " + c.reason);
  }
  EXPECT_EQ(read_file(dir / "plain"), "a file where a directory should be\n");
  EXPECT_EQ(read_file(dir / "elsewhere"), "");
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0644);
}

TEST(DiagnosticsFile, LinesLostAfterSomeWereKeptSaySoBeside) {
  ScratchDir dir;
  const auto folder = dir / "logs";
  const auto path = folder / "diagnostics.log";
  DiagnosticsFile file(path, 50);
  file.append(line_of('a', 40));
  // The folder goes away and a file takes its place: the next new file cannot be opened.
  std::filesystem::remove_all(folder);
  write_file(folder, "");
  file.append(line_of('b', 40));
  EXPECT_EQ(file.note(), "qorvane-tui: this run's diagnostic lines are in " + path.string() +
                             ", but 1 was dropped: cannot open " + path.string() + ": Not a directory");
}

}  // namespace
}  // namespace qorvane
