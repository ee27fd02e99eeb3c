// Start-up of the terminal program: the command line, the configuration
// file, the one-time move of a broker login into the credential store, the
// debug log, the fatal-failure hook, and the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "trading/settings/config.hpp"
#include "base/error.hpp"

namespace qorvane {

// What `--version` prints.
inline constexpr const char* kVersionLine = "qorvane-tui 0.9.307 (cd519a6d)";

struct Cli {
  std::optional<std::string> config;     // -c, --config
  std::optional<std::string> debug_log;  // --debug-log
};

// A parsed command line, or the exit status and the texts of a help or
// version request (status 0) or of a rejected command line (status 2).
struct CliParse {
  std::optional<Cli> cli;
  int exit_status = 0;
  std::string out;
  std::string err;
};
CliParse parse_command_line(const std::vector<std::string>& args);

// Finds, reads and parses the configuration file (`path`, else the default
// path). `used` gets the path read. Errors are Error::Config with the
// trader-facing text ("Config file not found: ...", "Failed to read ...",
// "Failed to parse ...").
Result<Config> load_config(const std::optional<std::string>& path, std::string& used);

// Takes the login out of `config` in every case; when both parts were
// there and non-empty, stores them and rewrites the file without them.
// When that fails the login stays in the file: the result is then the note
// that tells the trader so (it never holds the secret).
std::optional<std::string> migrate_credentials(Config& config, const std::string& path);

// Installs the hook that puts the console back (raw mode off, alternate
// screen left) before any fatal failure is reported: an exception that
// escapes, std::terminate, and the crash signals. Call it on the terminal's
// own thread: a failure there ends the process with status 101. Worker
// threads report their own failures and end alone (start_worker_thread);
// only what no thread can catch ends the process from one of them.
void install_fatal_hook();

// The whole program: returns the process's exit status.
int run_main(int argc, char** argv);

}  // namespace qorvane
