// The file the tagged diagnostic lines go to while the terminal's screen is
// up: written to the terminal they would be drawn over the screen and lost
// with it. Lines are appended whole; past a size bound the file becomes
// FILE.1 (replacing the one before) and a new FILE starts, so it never
// grows without end. A FILE that cannot be moved aside keeps what it holds
// and takes no line past the bound. What could not be written is counted,
// for the one line said after the screen closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qorvane {

class DiagnosticsFile {
 public:
  // Creates the file's directory (0700 where it makes one) and opens the
  // file for appending (never truncating what earlier runs wrote), for the
  // trader's eyes only: never through a symlink, new files 0600, and an
  // existing file that others can read narrowed to 0600. A failure is kept,
  // not reported: the lines are then dropped and counted.
  DiagnosticsFile(std::filesystem::path path, std::uint64_t max_bytes);
  ~DiagnosticsFile();
  DiagnosticsFile(const DiagnosticsFile&) = delete;
  DiagnosticsFile& operator=(const DiagnosticsFile&) = delete;

  // Appends `line` (which ends in its line feed) in one write. Not safe to
  // call from two threads at once: the caller holds the diagnostics lock.
  void append(std::string_view line);

  // Where this run's lines are, how many went with an older FILE.1 and how
  // many were dropped and why, as one line without its line feed; empty
  // when no line came. Safe to call from
  // any thread at any time, without the diagnostics lock (a fatal-failure
  // report asks for it).
  std::string note() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  enum class Failure : int { None, Open, Write, Rename };

  void open();
  int start_new_file();
  bool fits(std::string_view line) const;
  void fail(Failure what, int error);

  const std::filesystem::path path_;
  const std::filesystem::path previous_;  // FILE.1
  const std::uint64_t max_bytes_;
  int fd_ = -1;
  std::uint64_t size_ = 0;

  // This run's written lines by where they are now: in FILE, in FILE.1, or
  // gone with a FILE.1 that a later new file replaced. Changed by append
  // only; read by note from any thread.
  std::atomic<std::uint64_t> in_file_{0};
  std::atomic<std::uint64_t> in_previous_{0};
  std::atomic<std::uint64_t> rotated_away_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<Failure> failure_{Failure::None};
  std::atomic<int> failure_errno_{0};
};

}  // namespace qorvane
