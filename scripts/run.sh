#!/usr/bin/env bash
# Builds qorvane-tui and starts it. On a machine without a configuration
# file yet, installs config.example.toml at the default path first. Without
# a desktop session (SSH, a container) the terminal runs with a private
# gnome-keyring for the broker login (scripts/keyring-session.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/setup.sh

explicit_config=no
for arg in "$@"; do
  case "$arg" in -c|--config|--config=*|-c*) explicit_config=yes ;; esac
done
installed=""
if [ "$explicit_config" = no ]; then
  # The same choice as the program's default path: APPDATA whenever it is
  # set, else an absolute XDG_CONFIG_HOME, else ~/.config.
  base=""
  xdg=${XDG_CONFIG_HOME:-}
  if [ -n "${APPDATA+set}" ]; then base=$APPDATA
  elif [ "${xdg#/}" != "$xdg" ]; then base=$xdg
  elif [ -n "${HOME:-}" ]; then base=$HOME/.config
  fi
  config="${base:+$base/}qorvane/config.toml"
  if [ -n "${base}${APPDATA+set}" ] && [ ! -e "$config" ]; then
    mkdir -p "$(dirname "$config")"
    cp config.example.toml "$config"
    installed="Installed the example configuration at $config (edit it, or press Esc in the terminal for the Configuration popup)."
    echo "$installed"
  fi
fi

# The first build takes some minutes: ninja shows its progress.
echo "Building qorvane-tui in build/ ..."
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target qorvane-tui

status=0
./scripts/keyring-session.sh build/tui/qorvane-tui "$@" || status=$?
# Said again once the screen has given the terminal back.
[ -z "$installed" ] || echo "$installed"
exit "$status"
