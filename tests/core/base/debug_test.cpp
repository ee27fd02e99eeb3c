// The funnel of the diagnostic lines: diverted to the diagnostics file, both
// the always-written lines and the debug lines leave standard error alone,
// lines of many threads arrive whole, also across a new file, and the note
// can be asked for while another thread diverts again or stops.
#include "base/debug.hpp"

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"

namespace qorvane {
namespace {

using testing::read_file;
using testing::ScratchDir;

class Diverted : public ::testing::Test {
 protected:
  void TearDown() override { stop_diverting_diagnostics(); }
  ScratchDir dir_;
};

TEST_F(Diverted, LinesGoToTheFileAndNotToStandardError) {
  const auto path = dir_ / "diagnostics.log";
  ::testing::internal::CaptureStderr();
  write_stderr_line("[ibkr] before the screen");
  divert_diagnostics(path);
  write_stderr_line(R"([order] payload: {"accountId":"A1"})");
  write_debug_line("[ws] Got message type=QUOTE accountId=null");
  const std::string note = diverted_diagnostics_note();
  stop_diverting_diagnostics();
  write_stderr_line("[ibkr] after");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ibkr] before the screen\n[ibkr] after\n");
  EXPECT_EQ(read_file(path), "[order] payload: {\"accountId\":\"A1\"}\n[ws] Got message type=QUOTE accountId=null\n");
  EXPECT_EQ(note, "qorvane-tui: this run's diagnostic lines are in " + path.string());
}

TEST_F(Diverted, NothingDivertedSaysNothing) {
  EXPECT_EQ(diverted_diagnostics_note(), "");
  divert_diagnostics(dir_ / "diagnostics.log");
  EXPECT_EQ(diverted_diagnostics_note(), "");
}

TEST_F(Diverted, AFileThatCannotBeOpenedKeepsTheLinesOffStandardError) {
  testing::write_file(dir_ / "qorvane", "");
  const auto path = dir_ / "qorvane" / "diagnostics.log";
  ::testing::internal::CaptureStderr();
  divert_diagnostics(path);
  write_stderr_line("[ibkr] connecting to 127.0.0.1:4002 with client_id=2001");
  write_stderr_line("[ibkr] disconnect: setting shutdown flag");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(diverted_diagnostics_note(), "qorvane-tui: 2 diagnostic lines of this run were dropped: cannot open " +
                                             path.string() + ": Not a directory");
}

// Eight threads write lines of different lengths, with a bound that makes
// exactly one new file on the way: every line is found whole, once, and
// each thread's lines in the order it wrote them.
TEST_F(Diverted, LinesOfManyThreadsStayWholeAcrossANewFile) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  const auto text = [](int t, int n) {
    return "[ws] thread " + std::to_string(t) + " line " + std::to_string(n) + " " + std::string(n % 97, 'x');
  };
  std::uint64_t total = 0;
  std::size_t longest = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int n = 0; n < kLines; ++n) {
      total += text(t, n).size() + 1;
      longest = std::max(longest, text(t, n).size() + 1);
    }
  const std::uint64_t bound = total * 3 / 4;
  ASSERT_GT(bound, total / 2 + longest);
  const auto path = dir_ / "diagnostics.log";
  divert_diagnostics(path, bound);
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&, t] {
        for (int n = 0; n < kLines; ++n) write_stderr_line(text(t, n));
      });
  }
  std::map<int, int> next;  // per thread, the line expected next
  const std::regex whole(R"(\[ws\] thread (\d) line (\d+) x*)");
  for (const auto& file : {std::filesystem::path(path.string() + ".1"), path}) {
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
      const int t = std::stoi(m[1]);
      const int n = std::stoi(m[2]);
      ASSERT_EQ(line, text(t, n));
      ASSERT_EQ(n, next[t]) << "thread " << t;
      next[t] = n + 1;
    }
    EXPECT_LE(std::filesystem::file_size(file), bound);
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

// A fatal-failure report asks for the note from any thread, without the
// funnel's lock, while the terminal's thread may be diverting to a new file
// or stopping: the note must read a file that is still there (under ASan or
// ThreadSanitizer a freed one shows here), and say only what one of them
// would say.
TEST_F(Diverted, TheNoteRacingADivertOrAStopReadsALiveFile) {
  constexpr int kRounds = 2000;
  constexpr int kReaders = 3;
  const auto path = dir_ / "diagnostics.log";
  const std::string kept = "qorvane-tui: this run's diagnostic lines are in " + path.string();
  std::atomic<bool> switching{true};
  std::atomic<int> unexpected{0};
  std::latch readers_started(kReaders);
  {
    std::vector<std::jthread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&] {
        readers_started.count_down();
        while (switching.load()) {
          const std::string note = diverted_diagnostics_note();
          if (!note.empty() && note != kept) unexpected.fetch_add(1);
        }
      });
    readers_started.wait();
    for (int i = 0; i < kRounds; ++i) {
      divert_diagnostics(path);
      write_stderr_line("[ibkr] connecting to 127.0.0.1:4002 with client_id=2001");
      if (i % 2 == 1) stop_diverting_diagnostics();
    }
    switching.store(false);
  }
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace qorvane
