#!/usr/bin/env bash
# Builds qorvane-tui and starts it. On a machine without a configuration
# file yet, installs config.example.toml at the default path first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qorvane-tui >/dev/null

explicit_config=no
for arg in "$@"; do
  case "$arg" in -c|--config|--config=*|-c*) explicit_config=yes ;; esac
done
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
    echo "Installed the example configuration at $config (edit it, or press Esc in the terminal for the settings)."
  fi
fi
exec build/tui/qorvane-tui "$@"
