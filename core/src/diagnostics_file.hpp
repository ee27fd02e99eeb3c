// The file the tagged diagnostic lines go to while the terminal's screen is
// up: written to the terminal they would be drawn over the screen and lost
// with it. Lines are appended whole; past a size bound the file becomes
// FILE.1 (replacing the one before) and a new FILE starts, so it never
// grows without end. What could not be written is counted, for the one line
// said after the screen closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qorvane {

class DiagnosticsFile {
 public:
  // Creates the file's directory and opens the file for appending (never
  // truncating what earlier runs wrote). A failure is kept, not reported:
  // the lines are then dropped and counted.
  DiagnosticsFile(std::filesystem::path path, std::uint64_t max_bytes);
  ~DiagnosticsFile();
  DiagnosticsFile(const DiagnosticsFile&) = delete;
  DiagnosticsFile& operator=(const DiagnosticsFile&) = delete;

  // Appends `line` (which ends in its line feed) in one write. Not safe to
  // call from two threads at once: the caller holds the diagnostics lock.
  void append(std::string_view line);

  // Where this run's lines went, or how many were dropped and why, as one
  // line without its line feed; empty when no line came. Safe to call from
  // any thread at any time, without the diagnostics lock (a fatal-failure
  // report asks for it).
  std::string note() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  enum class Failure : int { None, Open, Write };

  void open();
  void start_new_file();
  void fail(Failure what, int error);

  const std::filesystem::path path_;
  const std::filesystem::path previous_;  // FILE.1
  const std::uint64_t max_bytes_;
  int fd_ = -1;
  std::uint64_t size_ = 0;

  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<bool> started_new_{false};
  std::atomic<Failure> failure_{Failure::None};
  std::atomic<int> failure_errno_{0};
};

}  // namespace qorvane
