#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then a Debug build
# with AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is
# missing first. The credential-store tests run against a real Secret
# Service (gnome-keyring on a private D-Bus session).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/setup.sh

jobs=$(nproc)
# ccache serves both builds when it is there; paths below the repository
# are hashed relative to it, and the working directory is left out of the
# hash (debug info would put it in), so another clone of it in another
# folder hits the same entries.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
run_ctest() {
  local dir=$1
  if [ -x scripts/with-keyring.sh ]; then
    scripts/with-keyring.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  else
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  fi
}

echo "== build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
run_ctest build

echo "== build (Debug, ASan+UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON -DQORVANE_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests (ASan+UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build-asan
