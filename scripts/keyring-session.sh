#!/usr/bin/env bash
# Runs a command (the terminal) where it can keep the broker login: with the
# desktop's Secret Service when one answers on the session bus; otherwise (an
# SSH login, a container, a server without a desktop) inside a private D-Bus
# session with gnome-keyring, unlocked with a password typed at a prompt.
# That keyring is the user's own login keyring in the usual folder
# ($XDG_DATA_HOME/keyrings, else ~/.local/share/keyrings), so the same
# password opens it, and the login saved in it, next time. The password is
# never stored, never put on a command line or in the environment: it goes
# to the keyring daemon through a pipe.
#
#   scripts/keyring-session.sh COMMAND [ARGS...]
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

secret_service_answers() {
  command -v dbus-send >/dev/null 2>&1 || return 1
  timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

if secret_service_answers; then
  exec "$@"
fi

for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: no Secret Service answers and $tool is missing (run scripts/setup.sh)" >&2
    exit 1
  fi
done
if [ ! -t 0 ]; then
  echo "$0: no Secret Service answers, and a private keyring needs its password typed at a terminal" >&2
  exit 1
fi

data_home=${XDG_DATA_HOME:-}
[ "${data_home#/}" != "$data_home" ] || data_home=$HOME/.local/share
keyring=$data_home/keyrings/login.keyring
echo "No Secret Service answers here (no desktop session). The broker login is kept in a private"
echo "gnome-keyring: $keyring"

# The daemon's sockets go to a folder of this run, away from any other
# gnome-keyring of this user.
control=$(mktemp -d "${TMPDIR:-/tmp}/qorvane-keyring.XXXXXX")
trap 'rm -rf -- "$control"' EXIT

# Inside the private bus: unlock (or create) the login keyring with the
# password on descriptor 3, check that it opened, then run the command with
# the standard error it was given (descriptor 4).
inner='
set -eu
exec 2>&4 4>&-
control=$1
shift
gnome-keyring-daemon --unlock --components=secrets --control-directory="$control" <&3 3<&- >/dev/null
exec 3<&-
# The daemon may still be taking its name on the bus: asking before that
# would have the bus start another, locked one.
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    break
  fi
  sleep 0.1
done
state=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets \
  /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
  string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null || true)
case "$state" in
  *"boolean false"*) ;;
  *) : >"$control/locked"; exit 1 ;;
esac
exec "$@"
'

# Asks on the terminal (standard output, so a redirected standard error
# does not hide the question) without echoing what is typed.
ask() {
  printf '%s' "$1"
  IFS= read -r -s "$2"
  echo
}

for attempt in 1 2 3; do
  password=""
  if [ -e "$keyring" ]; then
    ask "Keyring password: " password
  else
    ask "New keyring password: " password
    ask "Repeat the new keyring password: " again
    if [ "$password" != "$again" ]; then
      echo "The two passwords differ."
      continue
    fi
  fi
  if [ -z "$password" ]; then
    echo "The keyring password cannot be empty."
    continue
  fi
  rm -f -- "$control/locked"
  status=0
  # The bus daemon's own notices go nowhere; the command gets the real
  # standard error back on descriptor 4.
  dbus-run-session -- bash -c "$inner" keyring-session "$control" "$@" \
    3< <(printf '%s' "$password") 4>&2 2>/dev/null || status=$?
  password=""
  if [ -e "$control/locked" ]; then
    echo "Wrong keyring password."
    continue
  fi
  exit "$status"
done
echo "$0: the keyring stayed locked" >&2
exit 1
