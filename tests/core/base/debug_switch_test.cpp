// With QORVANE_DEBUG absent no diagnostic line is written. The switch is read
// once per process, so its other settings are checked in child processes.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "trading/account_state.hpp"
#include "base/debug.hpp"

namespace qorvane {
namespace {

TEST(DebugSwitch, OffWritesNoStateLine) {
  if (std::getenv("QORVANE_DEBUG")) GTEST_SKIP() << "QORVANE_DEBUG is set in this environment";
  std::vector<std::string> lines;
  set_debug_sink([&](std::string_view l) { lines.emplace_back(l); });
  AccountState s;
  s.apply(StateUpdate::UserSettings{{{"a", "b"}}});
  s.apply(StateUpdate::AccountSwitched{"X"});
  set_debug_sink(nullptr);
  EXPECT_FALSE(debug_enabled());
  EXPECT_TRUE(lines.empty());
}

// init_debug_flag in a child with the given environment value (nullptr: unset).
bool flag_in_child(const char* value) {
  pid_t pid = fork();
  if (pid == 0) {
    if (value) {
      setenv("QORVANE_DEBUG", value, 1);
    } else {
      unsetenv("QORVANE_DEBUG");
    }
    _exit(init_debug_flag() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(DebugSwitch, AnyValidTextTurnsItOn) {
  EXPECT_TRUE(flag_in_child(""));
  EXPECT_TRUE(flag_in_child("0"));
  EXPECT_TRUE(flag_in_child("false"));
  EXPECT_FALSE(flag_in_child(nullptr));
  EXPECT_FALSE(flag_in_child("\xff\xfe"));  // not valid UTF-8
}

}  // namespace
}  // namespace qorvane
