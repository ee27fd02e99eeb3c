// Start-up: the command line and the configuration file as a trader meets
// them through the real binary, the login move into the credential store,
// the debug log, the fatal-failure hook, and what the first frame waits for.
#include "main/startup.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/scratch_dir.hpp"
#include "trading/credentials/credential_store.hpp"
#include "base/debug.hpp"
#include "main/debug_log.hpp"
#include "trading/credentials/memory_credential_store.hpp"
#include "support/binary_in_tmux.hpp"
#include "support/eventually.hpp"
#include "base/worker_thread.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane {
namespace {

using testing::read_file;
using testing::run_binary;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

TEST(CommandLine, ArgvToOutputAndStatus) {
  ScratchDir home;
  const std::string config_dir = (home.path() / ".config" / "qorvane").string();
  const std::string default_path = config_dir + "/config.toml";
  std::filesystem::create_directories(config_dir);
  const std::string bad_toml = (home / "bad.toml").string();
  write_file(bad_toml, "[broker\nbase_url = 1\n");
  const std::string latin1 = (home / "latin1.toml").string();
  write_file(latin1, "[broker]\nbase_url = \"caf\xe9\"\n");
  const std::string missing = (home / "nowhere.toml").string();
  const std::map<std::string, std::string> env = {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}};

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;         // exact, or empty to require no output
    std::string err_prefix;  // stderr starts with this (empty: stderr empty)
  };
  const std::string not_found = "Config error: config error: Config file not found: ";
  const std::vector<Case> cases = {
      {{"-V"}, 0, "qorvane-tui 0.9.307 (cd519a6d)\n", ""},
      {{"--version"}, 0, "qorvane-tui 0.9.307 (cd519a6d)\n", ""},
      {{"--config", bad_toml, "-V"}, 0, "qorvane-tui 0.9.307 (cd519a6d)\n", ""},
      {{"--bogus"}, 2, "", "The following argument was not expected: --bogus"},
      {{"-c"}, 2, "", "--config: 1 required CONFIG missing"},
      {{"--debug-log"}, 2, "", "--debug-log: 1 required DEBUG_LOG missing"},
      {{"positional"}, 2, "", "The following argument was not expected: positional"},
      {{}, 1, "", not_found + default_path + ". Copy config.example.toml to " + default_path + "\n"},
      {{"-c", missing}, 1, "", not_found + missing + ". Copy config.example.toml to " + missing + "\n"},
      {{"--config", latin1}, 1, "",
       "Config error: config error: Failed to read " + latin1 + ": stream did not contain valid UTF-8\n"},
      {{"--config", bad_toml}, 1, "", "Config error: config error: Failed to parse " + bad_toml + ": "},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    const auto r = run_binary(c.args, env);
    EXPECT_EQ(r.status, c.status) << name << r.err;
    EXPECT_EQ(r.out, c.out) << name;
    if (c.err_prefix.empty()) {
      EXPECT_EQ(r.err, "") << name;
    } else {
      EXPECT_EQ(r.err.rfind(c.err_prefix, 0), 0u) << name << "\n" << r.err;
      if (c.err_prefix.back() == '\n') {
        EXPECT_EQ(r.err, c.err_prefix) << name;
      }
    }
  }
}

TEST(CommandLine, HelpNamesTheOptions) {
  ScratchDir home;
  const auto r = run_binary({"--help"}, {{"HOME", home.path().string()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* text : {"Vellorin Trader TUI", "qorvane-tui", "-h,--help", "-V,--version", "-c,--config CONFIG",
                           "Path to config file", "--debug-log DEBUG_LOG",
                           "Write debug logs to this file (overrides config tui.debug_log)"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

TEST(CommandLine, ParsedOptions) {
  const auto parsed = parse_command_line({"qorvane-tui", "-c", "a.toml", "--debug-log", ""});
  ASSERT_TRUE(parsed.cli);
  EXPECT_EQ(parsed.cli->config, "a.toml");
  EXPECT_EQ(parsed.cli->debug_log, "");  // given, and empty: no debug log at all
  const auto none = parse_command_line({"qorvane-tui"});
  ASSERT_TRUE(none.cli);
  EXPECT_FALSE(none.cli->config);
  EXPECT_FALSE(none.cli->debug_log);
}

class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = set_credential_store(store);
    path = (dir / "config.toml").string();
  }
  void TearDown() override { set_credential_store(previous); }
  Config load(const std::string& text) {
    write_file(path, text);
    std::string used;
    auto c = load_config(path, used);
    EXPECT_TRUE(c.ok());
    return c.ok() ? c.value() : Config();
  }

  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<CredentialStore> previous;
  ScratchDir dir;
  std::string path;
};

TEST_F(Migration, BothPartsMoveIntoTheStoreAndOutOfTheFile) {
  Config config = load("[broker]\nbase_url = \"https://x\"\nusername = \"trader\"\npassword = \"s3cret\"\n");
  EXPECT_FALSE(migrate_credentials(config, path));
  EXPECT_EQ(store->secret("qorvane", "username"), "trader");
  EXPECT_EQ(store->secret("qorvane", "password"), "s3cret");
  EXPECT_FALSE(config.broker.username || config.broker.password);
  const std::string file = read_file(path);
  EXPECT_EQ(file.find("s3cret"), std::string::npos) << file;
  EXPECT_EQ(file.find("trader"), std::string::npos) << file;
  EXPECT_NE(file.find("https://x"), std::string::npos) << file;
  // The next start finds nothing to move.
  Config again = load(file);
  EXPECT_FALSE(again.broker.username || again.broker.password);
}

TEST_F(Migration, IncompleteLoginIsDroppedFromMemoryOnly) {
  for (const std::string text : {"[broker]\nbase_url = \"u\"\nusername = \"trader\"\n",
                                 "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"\"\n"}) {
    Config config = load(text);
    EXPECT_FALSE(migrate_credentials(config, path));
    EXPECT_FALSE(config.broker.username || config.broker.password);
    EXPECT_FALSE(store->secret("qorvane", "username"));
    EXPECT_EQ(read_file(path), text);
  }
}

TEST_F(Migration, UnavailableStoreKeepsTheFileAsItWas) {
  const std::string text = "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"s3cret\"\n";
  Config config = load(text);
  store->fail_writes("username", CredentialError{CredentialError::Kind::NoStorageAccess, "no keyring"});
  const auto note = migrate_credentials(config, path);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->find("s3cret"), std::string::npos);  // never the secret itself
  EXPECT_FALSE(config.broker.username || config.broker.password);
  EXPECT_EQ(read_file(path), text);
}

class DebugLog : public ::testing::Test {
 protected:
  void TearDown() override { close_debug_log_for_tests(); }
  ScratchDir dir;
  ScopedEnv env;
};

TEST_F(DebugLog, AppendsPlainLinesAcrossOpenings) {
  const std::string path = (dir / "deep" / "er" / "tui.log").string();
  write_debug_log("before any file");  // nothing to write to: dropped
  open_debug_log(path);
  write_debug_log("disconnecting");
  close_debug_log_for_tests();
  open_debug_log(path);
  debug_log([] { return std::string("connected to ibkr"); });
  EXPECT_EQ(read_file(path), "disconnecting\nconnected to ibkr\n");
}

TEST_F(DebugLog, HomeExpansionAndFailures) {
  env.set("HOME", dir.path().string());
  open_debug_log("~/logs/a.log");
  write_debug_log("one");
  EXPECT_EQ(read_file(dir / "logs" / "a.log"), "one\n");

  // A path that cannot be created keeps the file that was open.
  write_file(dir / "blocker", "");
  open_debug_log((dir / "blocker" / "sub" / "b.log").string());
  open_debug_log("");
  write_debug_log("two");
  EXPECT_EQ(read_file(dir / "logs" / "a.log"), "one\ntwo\n");

  // Without HOME, "~/" is the working directory.
  env.unset("HOME");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  open_debug_log("~/rel/c.log");
  write_debug_log("three");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(read_file(dir / "rel" / "c.log"), "three\n");
}

// The lines tell what the trader traded: under the common umask 022 a new
// log is 0600 in folders made 0700 (one that existed keeps its mode). A
// file the trader chose and made keeps the mode the trader gave it.
TEST_F(DebugLog, OwnerOnlyWhenCreatedAndTheTradersModeKept) {
  testing::ScopedUmask umask(022);
  const auto logs = dir / "logs";
  std::filesystem::create_directory(logs);
  ASSERT_EQ(::chmod(logs.c_str(), 0755), 0);
  const auto path = logs / "deep" / "tui.log";
  open_debug_log(path.string());
  write_debug_log("disconnecting");
  EXPECT_EQ(read_file(path), "disconnecting\n");
  EXPECT_EQ(testing::mode_of(path), 0600);
  EXPECT_EQ(testing::mode_of(logs / "deep"), 0700);
  EXPECT_EQ(testing::mode_of(logs), 0755);

  const auto chosen = logs / "shared.log";
  write_file(chosen, "earlier\n");
  ASSERT_EQ(::chmod(chosen.c_str(), 0644), 0);
  open_debug_log(chosen.string());
  write_debug_log("connected to ibkr");
  EXPECT_EQ(read_file(chosen), "earlier\nconnected to ibkr\n");
  EXPECT_EQ(testing::mode_of(chosen), 0644);
}

TEST(FatalHook, AFailureOnTheTerminalThreadExits101) {
  EXPECT_EXIT(
      {
        install_fatal_hook();
        // What the runtime does with an exception nobody caught.
        try {
          throw std::runtime_error("broken invariant");
        } catch (...) {
          std::terminate();
        }
      },
      ::testing::ExitedWithCode(101), "qorvane-tui: fatal internal failure: broken invariant");
}

// The journal, the connection and the broker threads end alone: the
// terminal keeps running (here: goes on to exit with its own status).
TEST(FatalHook, AFailureOnAWorkerThreadEndsOnlyThatThread) {
  EXPECT_EXIT(
      {
        install_fatal_hook();
        start_worker_thread("order-logger", [] { throw std::logic_error("worker gave up"); }).join();
        std::fflush(nullptr);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "^order-logger thread failed: worker gave up\n$");
}

// While the screen is up the worker's failure line goes to the diagnostics
// file; the fatal report still goes to standard error, followed by the one
// line that says where the rest is.
TEST(FatalHook, AFatalFailureWhileLinesAreDivertedSaysWhereTheyWent) {
  ScratchDir dir;
  const auto file = dir / "diagnostics.log";
  EXPECT_EXIT(
      {
        install_fatal_hook();
        divert_diagnostics(file);
        start_worker_thread("order-logger", [] { throw std::logic_error("worker gave up"); }).join();
        try {
          throw std::runtime_error("broken invariant");
        } catch (...) {
          std::terminate();
        }
      },
      ::testing::ExitedWithCode(101),
      "^qorvane-tui: fatal internal failure: broken invariant\n"
      "qorvane-tui: this run's diagnostic lines are in " + file.string() + "\n$");
  EXPECT_EQ(read_file(file), "order-logger thread failed: worker gave up\n");
}

// What no thread can catch still ends the process, with the console put
// back and the thread named, but not as a failure of the terminal's thread.
TEST(FatalHook, WhatNoWorkerCanCatchAbortsNamingTheThread) {
  EXPECT_EXIT(
      {
        install_fatal_hook();
        start_worker_thread("connection", [] {
          try {
            throw std::runtime_error("no way out");
          } catch (...) {
            std::terminate();
          }
        }).join();
        std::_Exit(7);
      },
      ::testing::KilledBySignal(SIGABRT), "fatal internal failure on the connection thread: no way out");
}

// A session bus that hangs up on everyone who connects, counting them. The
// Secret Service is reached through the session bus, so what it counts is
// every attempt to read or write the login.
class HangingUpBus {
 public:
  explicit HangingUpBus(const std::filesystem::path& path) : path_(path.string()) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
  }
  ~HangingUpBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool listening() const { return listening_; }
  std::string address() const { return "unix:path=" + path_; }

  // Hangs up on every connection waiting now; how many there were.
  int hang_up_waiting() {
    int n = 0;
    for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++n) ::close(c);
    return n;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool listening_ = false;
};

// The first frame needs nothing of the credential store: the screen is up
// before anyone asks the session bus, and the Configuration popup still
// reads the login when it opens (here: finds the bus hanging up).
TEST(FirstFrame, ComesBeforeTheCredentialStoreIsAsked) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  using namespace std::chrono_literals;
  ScratchDir dir;
  HangingUpBus bus(dir / "bus");
  ASSERT_TRUE(bus.listening());
  testing::BinaryInTmux program(dir, "[broker]\nbase_url = \"https://dx.example\"\n",
                                {.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
  ASSERT_TRUE(program.started());
  auto& pane = program.pane();
  ASSERT_TRUE(pane.wait_for("press c to connect", 10)) << pane.screen();
  EXPECT_EQ(bus.hang_up_waiting(), 0);

  pane.keys("Escape");
  int asked = 0;
  EXPECT_TRUE(testing::eventually([&] { return (asked += bus.hang_up_waiting()) > 0; }, 10s, 10ms));
  ASSERT_TRUE(pane.wait_for(" Configuration ", 10)) << pane.screen();
  EXPECT_NE(pane.screen().find("https://dx.example"), std::string::npos) << pane.screen();
  // q only once the popup is gone: an ESC that shares a read with the next
  // key is Alt with that key, however far apart they were typed.
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_gone(" Configuration ")) << pane.screen();
  pane.keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << pane.screen();
  EXPECT_EQ(program.exit_status(), "0\n");
}

}  // namespace
}  // namespace qorvane
