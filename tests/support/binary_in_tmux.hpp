// The shipped binary in a tmux pane of its own, started as a trader starts
// it but in a clean environment whose home and configuration are a scratch
// folder. What it leaves behind goes to files there, for the test to read:
// its pid, its exit status, its standard error, and the terminal's modes as
// the shell finds them after it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/scratch_dir.hpp"
#include "support/eventually.hpp"
#include "support/tmux_pane.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

class BinaryInTmux {
 public:
  struct Options {
    int columns = 130;
    int rows = 32;
    bool stderr_to_file = true;  // else it shows on the terminal, as a trader would see it
    // More variables of its environment: name, value.
    std::vector<std::pair<std::string, std::string>> environment = {};
  };

  // Writes `config_toml` as the configuration it finds, then starts it.
  BinaryInTmux(const ScratchDir& dir, const std::string& config_toml, Options options)
      : dir_(dir.path()), pane_(launch(dir_, config_toml, options), options.columns, options.rows) {}

  TmuxPane& pane() { return pane_; }
  bool started() const { return pane_.started(); }

  // The program's pid, once its shell has written it (empty when that takes
  // longer than five seconds).
  std::string pid() const {
    if (!eventually([&] { return std::filesystem::exists(dir_ / "pid"); }, std::chrono::seconds(5),
                    std::chrono::milliseconds(20)))
      return "";
    std::string pid = read_file(dir_ / "pid");
    pid.erase(pid.find_last_not_of('\n') + 1);
    return pid;
  }

  // How many threads the program runs now. Under ThreadSanitizer the
  // runtime starts a thread of its own just before the program's first one,
  // and keeps it to the end: it is not counted.
  int thread_count() const {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + pid() + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    if (kThreadSanitizer && n > 1) --n;
    return n;
  }

  // Waits up to `timeout` for the program to end.
  bool wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return eventually([&] { return std::filesystem::exists(dir_ / "status"); }, timeout,
                      std::chrono::milliseconds(20));
  }
  // Its exit status as the shell printed it ("0\n"), once it has ended.
  std::string exit_status() const { return read_file(dir_ / "status"); }
  std::string standard_error() const { return read_file(dir_ / "stderr"); }
  // `stty -a` of the terminal after the program.
  std::string terminal_modes() const { return read_file(dir_ / "stty"); }

 private:
  // The pane runs run.sh, which runs program.sh (whose pid the binary keeps
  // through exec) and then writes the status last, so that a status file
  // means the modes are written too; it then stays, for the screen after.
  static std::string launch(const std::filesystem::path& dir, const std::string& config_toml, const Options& options) {
    const auto config_dir = dir / "config" / "qorvane";
    std::filesystem::create_directories(config_dir);
    write_file(config_dir / "config.toml", config_toml);
    const auto at = [&](const char* name) { return quoted((dir / name).string()); };
    std::string more;
    for (const auto& [name, value] : options.environment) more += name + "=" + quoted(value) + " ";
    write_file(dir / "program.sh", "#!/bin/sh\n"
                                   "echo $$ > " + at("pid") + "\n"
                                   "exec env -i HOME=" + quoted(dir.string()) +
                                   " XDG_CONFIG_HOME=" + quoted((dir / "config").string()) +
                                   " TERM=xterm-256color PATH=/usr/bin:/bin " + more + quoted(binary_path()) +
                                   (options.stderr_to_file ? " 2>" + at("stderr") : std::string()) + "\n");
    write_file(dir / "run.sh", "#!/bin/sh\n"
                               "sh " + at("program.sh") + "\n"
                               "echo $? > " + at("status.tmp") + "\n"
                               "stty -a > " + at("stty") + "\n"
                               "mv " + at("status.tmp") + " " + at("status") + "\n"
                               "sleep 30\n");
    return "sh " + at("run.sh");
  }

  std::filesystem::path dir_;
  TmuxPane pane_;
};

}  // namespace qorvane::testing
