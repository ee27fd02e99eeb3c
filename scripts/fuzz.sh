#!/usr/bin/env bash
# Fuzzes the decoders of outside input with libFuzzer (clang, AddressSanitizer
# and UndefinedBehaviorSanitizer), each harness of fuzz/ for the given time.
# New inputs go to build-fuzz/corpus/NAME (fuzz/corpus/NAME holds the seeds);
# an input that breaks a harness is written to build-fuzz/findings/ and the
# script ends with status 1.
#
#   scripts/fuzz.sh [-t SECONDS_EACH] [NAME...]    (default: 60 s, every harness)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=60
if [ "${1:-}" = "-t" ]; then
  seconds=${2:?"usage: $0 [-t SECONDS_EACH] [NAME...]"}
  shift 2
fi

./scripts/setup.sh --fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQORVANE_FUZZ=ON -DQORVANE_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target qorvane_fuzzers

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    names+=("$n")
  done
fi

mkdir -p build-fuzz/findings
failed=0
for name in "${names[@]}"; do
  echo "== $name (${seconds} s)"
  mkdir -p "build-fuzz/corpus/$name"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/${name}-" "build-fuzz/corpus/$name" "fuzz/corpus/$name" \
      2>"build-fuzz/$name.log"; then
    failed=1
    echo "$name: found a failing input (see build-fuzz/$name.log and build-fuzz/findings/)" >&2
  fi
  grep -E "stat::number_of_executed_units|cov:" "build-fuzz/$name.log" | tail -2 || true
done
exit $failed
