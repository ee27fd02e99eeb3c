// The diagnostics file on a real disk: lines appended after what earlier
// runs left, a new file past the size bound with one previous kept, and a
// file that cannot be opened or written, which drops and counts the lines
// instead of failing.
#include "diagnostics_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"

namespace qorvane {
namespace {

using testing::read_file;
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
  for (char c : {'a', 'b', 'c'}) file.append(line_of(c, 40));  // 120 bytes: the third starts a new file
  EXPECT_EQ(read_file(previous), line_of('a', 40) + line_of('b', 40));
  EXPECT_EQ(read_file(path), line_of('c', 40));
  for (char c : {'d', 'e', 'f'}) file.append(line_of(c, 40));
  EXPECT_EQ(read_file(previous), line_of('c', 40) + line_of('d', 40));
  EXPECT_EQ(read_file(path), line_of('e', 40) + line_of('f', 40));
  EXPECT_EQ(file.note(), "qorvane-tui: this run's diagnostic lines are in " + path.string() + " (the earlier ones in " +
                             previous.string() + ")");

  // A line longer than the bound still goes out whole, alone in its file.
  file.append(line_of('g', 300));
  EXPECT_EQ(read_file(path), line_of('g', 300));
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
}

TEST(DiagnosticsFile, LinesItCannotKeepAreCountedWithTheReason) {
  ScratchDir dir;
  write_file(dir / "plain", "a file where a directory should be\n");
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
