#!/usr/bin/env bash
# CPU time of the idle terminal: runs qorvane-tui (not connected, default
# refresh) in tmux for 10 s and reads its user+system time from /proc.
# Usage: bench/idle_cpu.sh [path/to/qorvane-tui] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/tui/qorvane-tui}
seconds=${2:-10}
scratch=$(mktemp -d)
socket="$scratch/tmux.sock"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT
mkdir -p "$scratch/config/qorvane"
cp "$root/config.example.toml" "$scratch/config/qorvane/config.toml"

tmux -S "$socket" -f /dev/null new-session -d -s idle -x 200 -y 60 \
  "exec env -i HOME='$scratch' XDG_CONFIG_HOME='$scratch/config' TERM=xterm-256color '$bin'"
pid=$(tmux -S "$socket" display-message -p -t idle '#{pane_pid}')
sleep 1  # past start-up
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
tmux -S "$socket" send-keys -t idle q
awk -v d=$((after - before)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "idle CPU over %d s: %.3f s of CPU, %.2f%% of one core (target < 1%%)\n", s, d / hz, 100 * d / hz / s }'
