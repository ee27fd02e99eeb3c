#!/usr/bin/env bash
# CPU of the terminal while quotes stream live: the fake dxTrade server
# sends a quote frame every N ms, the real qorvane-tui runs in tmux (a
# pseudo-terminal of 200x60) connected to it with a position
# selected (so its quote line changes with every frame), and its
# user+system time is read from /proc over a fixed window, for the whole
# process and for each of its threads. The rate is the server's own count
# of quote frames sent in the window. LIVE_CPU_SCREEN=FILE keeps the last
# screen.
#
# Usage: bench/live_cpu.sh [--quote-ms 6] [--seconds 20] [--runs 1]
#                          [--perf FILE | --strace FILE] [path/to/qorvane-tui]
#
# --perf FILE also records a perf profile (cpu-clock, DWARF call graphs)
# of the program over the window into FILE; --strace FILE counts its system
# calls per thread over the window into FILE (both cost CPU of their own).
#
# It runs itself inside the throw-away Secret Service of
# scripts/with-keyring.sh, which holds the fake server's login.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${QORVANE_TEST_KEYRING:-}" ]; then
  exec "$root/scripts/with-keyring.sh" "$0" "$@"
fi

quote_ms=6
seconds=20
runs=1
perf_out=
strace_out=
bin=$root/build/tui/qorvane-tui
while [ $# -gt 0 ]; do
  case $1 in
    --quote-ms) quote_ms=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --perf) perf_out=$(realpath -m "$2"); shift 2 ;;
    --strace) strace_out=$(realpath -m "$2"); shift 2 ;;
    *) bin=$1; shift ;;
  esac
done
server_bin=$root/build/testservers/dxtrade/fake_dxtrade_server
for f in "$bin" "$server_bin"; do
  [ -x "$f" ] || { echo "$0: $f not built" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qorvane-live-cpu.XXXXXX")
socket="$scratch/tmux.sock"
server_pid=
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  if [ -n "$server_pid" ]; then wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

printf %s trader | secret-tool store --label="qorvane username" service qorvane user username
printf %s s3cret | secret-tool store --label="qorvane password" service qorvane user password

hz=$(getconf CLK_TCK)
# utime and stime, fields 14 and 15 counted after the name in parentheses
# (a thread's name may hold blanks).
ticks() { sed 's/.*) //' "$1" | awk '{print $12 + $13}'; }

one_run() {
  # The server serves until its standard input (fd 3 here) closes; each
  # line written to it is answered with the quote frames sent so far.
  mkfifo "$scratch/server.in"
  "$server_bin" --quote-ms "$quote_ms" <"$scratch/server.in" >"$scratch/server.out" 2>/dev/null &
  server_pid=$!
  exec 3>"$scratch/server.in"
  local port=
  for _ in $(seq 100); do
    port=$(awk '/^port / {print $2}' "$scratch/server.out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "$0: the fake server did not start" >&2; exit 1; }
  quote_frames() {
    local before
    before=$(grep -c '^quote frames' "$scratch/server.out" || true)
    echo >&3
    for _ in $(seq 100); do
      [ "$(grep -c '^quote frames' "$scratch/server.out" || true)" -gt "$before" ] && break
      sleep 0.01
    done
    grep '^quote frames' "$scratch/server.out" | tail -1 | awk '{print $3}'
  }

  mkdir -p "$scratch/home" "$scratch/config/qorvane"
  printf '[broker]\nbroker_type = "dxtrade"\nbase_url = "http://127.0.0.1:%s"\n' "$port" \
    >"$scratch/config/qorvane/config.toml"
  tmux -S "$socket" -f /dev/null new-session -d -s live -x 200 -y 60 \
    "exec env -i HOME='$scratch/home' XDG_CONFIG_HOME='$scratch/config' TERM=xterm-256color \
DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS' '$bin' 2>'$scratch/stderr'"
  local pid
  pid=$(tmux -S "$socket" display-message -p -t live '#{pane_pid}')
  screen() { tmux -S "$socket" capture-pane -p -t live; }
  for _ in $(seq 100); do screen | grep -q "press c to connect" && break; sleep 0.1; done
  tmux -S "$socket" send-keys -t live c
  # The connect runs the platform's own waits (about 8 s).
  for _ in $(seq 300); do screen | grep -q "Connected to dxtrade" && break; sleep 0.1; done
  screen | grep -q "Connected to dxtrade" || { echo "$0: no connection" >&2; screen >&2; exit 1; }
  # Select a position (j): its symbol becomes active and its quote,
  # which every frame moves, shows on the quote line.
  tmux -S "$socket" send-keys -t live j
  for _ in $(seq 50); do screen | grep -q "  Bid [0-9]" && break; sleep 0.1; done
  screen | grep -q "  Bid [0-9]" || { echo "$0: no quote line" >&2; screen >&2; exit 1; }
  sleep 2  # past the connect's last frames

  declare -A thread_before
  for t in /proc/"$pid"/task/*; do thread_before[$t]=$(ticks "$t/stat"); done
  local before frames_before
  before=$(ticks "/proc/$pid/stat")
  frames_before=$(quote_frames)
  if [ -n "$perf_out" ]; then
    perf record -q -e cpu-clock --call-graph dwarf,16384 -p "$pid" -o "$perf_out" -- sleep "$seconds" 2>/dev/null
  elif [ -n "$strace_out" ]; then
    timeout -s INT "$seconds" strace -f -c -S calls -o "$strace_out" -p "$pid" 2>/dev/null || true
  else
    sleep "$seconds"
  fi
  local after frames_after
  after=$(ticks "/proc/$pid/stat")
  frames_after=$(quote_frames)
  local threads=""
  for t in /proc/"$pid"/task/*; do
    local name used
    name=$(cat "$t/comm")
    used=$(( $(ticks "$t/stat") - ${thread_before[$t]:-0} ))
    if [ "$used" -gt 0 ]; then
      threads+=$(awk -v n="$name" -v d="$used" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "  %s %.2f%%", n, 100 * d / hz / s }')
    fi
  done
  awk -v d=$((after - before)) -v hz="$hz" -v s="$seconds" -v f=$((frames_after - frames_before)) -v t="$threads" \
    'BEGIN { printf "%.0f quote frames/s over %d s: %.2f s of CPU, %.2f%% of one core (target < 3%%);%s\n", f / s, s, d / hz, 100 * d / hz / s, t }'

  if [ -n "${LIVE_CPU_SCREEN:-}" ]; then screen >"$LIVE_CPU_SCREEN"; fi
  tmux -S "$socket" send-keys -t live q
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  tmux -S "$socket" kill-server 2>/dev/null || true
  exec 3>&-
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  rm -f "$scratch/server.in" "$scratch/server.out"
}

for _ in $(seq "$runs"); do one_run; done
