#!/usr/bin/env bash
# Runs a command against a private, unlocked Secret Service: a fresh
# temporary HOME and XDG directories, a D-Bus session of its own and
# gnome-keyring-daemon with only its secrets component. Everything is
# removed afterwards; the command's exit status is passed on.
#
#   scripts/with-keyring.sh ctest --test-dir build
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool not found (run scripts/setup.sh)" >&2
    exit 2
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qorvane-keyring.XXXXXX")
cleanup() { rm -rf -- "$scratch"; }
trap cleanup EXIT

mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

# The inner shell runs inside the private bus. A non-empty unlock password
# makes the daemon create the default collection without asking anyone; the
# daemon ends with the bus when dbus-run-session returns.
inner='
set -eu
echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
'

# QORVANE_TEST_KEYRING tells the tests that storing under the real service
# name is safe here: this keyring is thrown away afterwards.
QORVANE_TEST_KEYRING=1 \
HOME="$scratch/home" \
XDG_DATA_HOME="$scratch/data" \
XDG_CONFIG_HOME="$scratch/config" \
XDG_CACHE_HOME="$scratch/cache" \
XDG_RUNTIME_DIR="$scratch/runtime" \
  dbus-run-session -- bash -c "$inner" with-keyring "$@"
