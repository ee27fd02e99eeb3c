/*
 * Runs the program from the command line to the exit status: parse the arguments, load and check
 * the config file, move a broker login out of it, open the debug log, install the fatal hooks,
 * then run the app. run_main drives these in order. Command-line and config errors are written
 * before the hooks are installed and before the screen takes the terminal. install_fatal_hook
 * records the calling thread, and on_terminate compares against it to choose between fatal_exit
 * (status 101) and worker_terminated (abort). Every fatal path first restores the console, then
 * writes its report straight to stderr and notes where diverted diagnostics went.
 */
#include "main/startup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "trading/account_state.hpp"
#include "trading/settings/config_path.hpp"
#include "trading/credentials/credentials.hpp"
#include "base/debug.hpp"
#include "main/app.hpp"
#include "main/connectors.hpp"
#include "main/debug_log.hpp"
#include "main/diagnostics_off_screen.hpp"
#include "main/event_loop.hpp"
#include "toolkit/terminal/posix_backend.hpp"
#include "base/utf8.hpp"

namespace qorvane {
namespace {

// Exit status of a fatal failure on the terminal thread, kept apart from 1 (config or run error)
// and 2 (rejected command line).
constexpr int kFatalStatus = 101;

// The terminal's own thread: only a failure there ends the program with
// kFatalStatus. Set before any other thread starts.
std::thread::id g_terminal_thread;

// Binds the options to the fields of cli, so command.parse fills them; an option not given leaves
// its field nullopt. The version flag is reported through a CLI11 ParseError with exit code 0,
// which parse_command_line turns into status 0.
void build_command(CLI::App& command, Cli& cli) {
  command.name("qorvane-tui");
  command.description("Vellorin Trader TUI");
  command.set_version_flag("-V,--version", kVersionLine, "Print version");
  command.add_option("-c,--config", cli.config, "Path to config file")->type_name("CONFIG");
  command.add_option("--debug-log", cli.debug_log, "Write debug logs to this file (overrides config tui.debug_log)")
      ->type_name("DEBUG_LOG");
}

std::string os_error_text(int err) { return std::generic_category().message(err); }

// Reads the whole file; an OS error text on failure.
bool read_whole_file(const std::string& path, std::string& text, std::string& error) {
  // O_CLOEXEC keeps the descriptor out of any process started later from this one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = os_error_text(errno);
    return false;
  }
  // Reads in 64 KiB chunks until read returns 0. text is appended to, not cleared, so callers pass
  // it empty.
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // A read cut short by a signal is retried instead of being reported as an error.
      if (errno == EINTR) continue;
      error = os_error_text(errno);
      ::close(fd);
      return false;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Uses raw write(2) rather than iostreams so the fatal paths can call it. Short writes are resumed
// from where they stopped; EINTR is retried; any other error or a zero-byte write drops the rest
// silently.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Once the screen is closed: where the lines kept off it went.
void say_where_diagnostics_went() {
  if (const std::string note = diverted_diagnostics_note(); !note.empty()) write_stderr(note + "\n");
}

// Order matters: the console is restored before the report so the report lands on the normal
// screen, and stdout is flushed so its buffered output comes first. _Exit then skips destructors
// and atexit handlers, which could run into the broken state.
[[noreturn]] void fatal_exit(std::string_view report) {
  tk::PosixBackend::restore_console();
  std::fflush(stdout);
  write_stderr(report);
  say_where_diagnostics_went();
  std::_Exit(kFatalStatus);
}

// Yields ": " plus what() text so callers can append it directly to a message, or an empty string
// when no exception is active, such as when std::terminate is called directly.
std::string current_exception_text() {
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      return fmt::format(": {}", e.what());
    } catch (...) {
      return ": unknown exception";
    }
  }
  return "";
}

// Worker threads catch what escapes them (start_worker_thread), so the
// runtime ends the program from one only for what nothing can catch (an
// exception leaving a noexcept function, say). The process cannot go on
// then: the console is put back and the report names the thread.
[[noreturn]] void worker_terminated() {
  // A pthread name holds at most 15 characters plus the NUL, hence 16 bytes; if the lookup fails
  // the buffer keeps "unnamed".
  char name[16] = "unnamed";
  (void)pthread_getname_np(pthread_self(), name, sizeof name);
  tk::PosixBackend::restore_console();
  std::fflush(stdout);
  write_stderr(fmt::format("qorvane-tui: fatal internal failure on the {} thread{}\n", name,
                           current_exception_text()));
  say_where_diagnostics_went();
  // Ends by abort rather than kFatalStatus, so a failure on a worker thread is told apart from one
  // on the terminal thread.
  std::abort();
}

void on_terminate() {
  // g_terminal_thread is set by install_fatal_hook before this handler is installed, so the
  // comparison is always made against the recorded thread.
  if (std::this_thread::get_id() != g_terminal_thread) worker_terminated();
  fatal_exit("qorvane-tui: fatal internal failure" + current_exception_text() + "\n");
}

void on_crash_signal(int sig) {
  // Only async-signal-safe calls: restore, then die by the same signal.
  tk::PosixBackend::restore_console();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

CliParse parse_command_line(const std::vector<std::string>& args) {
  CliParse parsed;
  Cli cli;
  CLI::App command;
  build_command(command, cli);
  // CLI11's vector overload of parse takes the arguments in reverse order, with the first to parse
  // at the back. Example: {"qorvane-tui", "-c", "a.toml"} becomes {"a.toml", "-c", "qorvane-tui"},
  // and pop_back then drops the program name.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    command.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    // command.exit writes the help or version text to out and the error text to err, and returns
    // CLI11's exit code.
    const int code = command.exit(e, out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    // Help and version succeed; every rejected command line is status 2.
    parsed.exit_status = code == 0 ? 0 : 2;
    return parsed;
  }
  parsed.cli = std::move(cli);
  return parsed;
}

Result<Config> load_config(const std::optional<std::string>& path, std::string& used) {
  if (path) {
    // used is set before any check, so every error message names the path that was tried. When the
    // default path cannot be found, config_path's error is returned unchanged.
    used = *path;
  } else {
    auto found = config_path();
    if (!found.ok()) return found.error();
    used = found->string();
  }
  std::error_code ec;
  const auto status = std::filesystem::status(used, ec);
  // Failing to stat the path is treated the same as the file being absent.
  if (ec || !std::filesystem::exists(status)) {
    return Error::Config(fmt::format("Config file not found: {}. Copy config.example.toml to {}", used, used));
  }
  std::string text, error;
  if (!read_whole_file(used, text, error)) return Error::Config(fmt::format("Failed to read {}: {}", used, error));
  // Invalid UTF-8 is rejected before the TOML parser sees the text.
  if (!is_valid_utf8(text)) {
    return Error::Config(fmt::format("Failed to read {}: stream did not contain valid UTF-8", used));
  }
  auto parsed = Config::from_toml(text);
  if (!parsed.ok()) return Error::Config(fmt::format("Failed to parse {}: {}", used, parsed.error().message()));
  return std::move(parsed).value();
}

std::optional<std::string> migrate_credentials(Config& config, const std::string& path) {
  // Both parts are taken out before anything is checked, so the config in memory never keeps the
  // login, even when the move is skipped or fails. The store is written before the file is
  // rewritten, so a failure between the two leaves the login in both places rather than in
  // neither.
  auto username = std::exchange(config.broker.username, std::nullopt);
  auto password = std::exchange(config.broker.password, std::nullopt);
  if (!username || !password || username->empty() || password->empty()) return std::nullopt;
  if (auto stored = save_credentials(*username, *password); !stored.ok()) {
    return fmt::format(
        "Note: the broker login in {} could not be moved into the credential store ({}); it stays in that file.",
        path, stored.error().to_string());
  }
  if (auto saved = config.save(std::string_view(path)); !saved.ok()) {
    return fmt::format(
        "Note: the broker login is now in the credential store, but {} could not be rewritten without it ({}); "
        "it stays in that file.",
        path, saved.error().to_string());
  }
  return std::nullopt;
}

void install_fatal_hook() {
  g_terminal_thread = std::this_thread::get_id();
  std::set_terminate(on_terminate);
  // SA_RESETHAND puts the default action back as the handler is entered, so a second fault inside
  // it ends the process instead of looping.
  struct sigaction action {};
  action.sa_handler = on_crash_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  // SIGTERM and SIGHUP are included so the console is also restored when the program is killed or
  // its terminal goes away.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // Keep a handler someone else (a sanitizer) already put there.
    if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_DFL) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

int run_main(int argc, char** argv) {
  CliParse parsed = parse_command_line(std::vector<std::string>(argv, argv + argc));
  // Without a Cli the command line asked for help or version, or was rejected: print the texts and
  // exit without reading any config.
  if (!parsed.cli) {
    std::fwrite(parsed.out.data(), 1, parsed.out.size(), stdout);
    std::fflush(stdout);
    write_stderr(parsed.err);
    return parsed.exit_status;
  }
  Cli cli = std::move(*parsed.cli);

  std::string path;
  auto loaded = load_config(cli.config, path);
  if (!loaded.ok()) {
    write_stderr(fmt::format("Config error: {}\n", loaded.error().to_string()));
    return 1;
  }
  Config config = std::move(loaded).value();
  // Said before the screen takes over the terminal, so the trader sees it.
  if (auto note = migrate_credentials(config, path)) write_stderr(*note + "\n");

  // A --debug-log given on the command line wins over tui.debug_log from the config.
  const std::optional<std::string> debug_path = cli.debug_log ? cli.debug_log : config.tui.debug_log;
  if (debug_path) open_debug_log(*debug_path);

  // Installed only after the command line and config have been handled, so those early errors end
  // the program with a normal status of 1 or 2.
  install_fatal_hook();

  try {
    App app(std::move(config));
    app.config_file = path;  // the Configuration popup saves back to this file
    app.connectors = std::make_shared<const Connectors>(shipped_connectors());
    // From here diagnostics are kept off the screen, which is why every exit below reports where
    // they went.
    keep_diagnostics_off_screen();
    auto ran = run_app(app);
    if (!ran) {
      write_stderr(fmt::format("TUI error: {}\n", ran.error().message));
      say_where_diagnostics_went();
      return 1;
    }
    say_where_diagnostics_went();
  } catch (const std::exception& e) {
    fatal_exit(fmt::format("qorvane-tui: fatal internal failure: {}\n", e.what()));
  } catch (...) {
    fatal_exit("qorvane-tui: fatal internal failure: unknown exception\n");
  }
  return 0;
}

}  // namespace qorvane
