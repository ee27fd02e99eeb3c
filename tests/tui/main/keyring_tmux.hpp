// What the tmux sessions of the real program with the throw-away Secret
// Service of scripts/with-keyring.sh need, and the shell line that runs
// the program in them with a clean environment.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/scratch_dir.hpp"
#include "support/keyring_items.hpp"
#include "support/tmux_pane.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane::testing {

// Why such a session cannot run here; nothing when it can.
inline std::optional<std::string> keyring_tmux_missing() {
  if (!std::getenv("QORVANE_TEST_KEYRING") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    return "needs the throw-away keyring of scripts/with-keyring.sh";
  }
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) return "tmux not installed";
  if (!std::filesystem::exists(binary_path())) return "qorvane-tui not built";
  return std::nullopt;
}

// qorvane-tui with `config` and only these variables: TERM, HOME and
// APPDATA inside `dir`, and the keyring's session bus unless `with_keyring`
// is false (the desktop's real configuration and keyring stay out of
// reach). Standard error goes to dir/stderr.txt unless `stderr_to_file` is
// false: then it shows on the pane, as a trader running it would see it.
inline std::string keyring_program(const ScratchDir& dir, const std::filesystem::path& config,
                                   bool with_keyring = true, bool stderr_to_file = true) {
  std::string env = "env -i TERM=tmux-256color HOME=" + quoted(dir.path().string()) +
                    " APPDATA=" + quoted((dir / "appdata").string());
  if (with_keyring) env += " DBUS_SESSION_BUS_ADDRESS=" + quoted(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  return env + " " + quoted(binary_path()) + " --config " + quoted(config.string()) +
         (stderr_to_file ? " 2>" + quoted((dir / "stderr.txt").string()) : std::string());
}

}  // namespace qorvane::testing
