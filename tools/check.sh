#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a
# bounded time. Whole-program tests that need a real window get one from Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/tools/setup.sh"

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  [ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_SANITIZE=ON
build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

# Each fuzz target on its own corpus folder, for a bounded number of runs and
# time, all at once (each is single-threaded); an input that runs longer than
# 30 s counts as a hang and fails the run.
pids=()
names=()
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  starters="tests/fuzz/corpus/$name"
  [ -d "$starters" ] || starters=""
  echo "fuzzing $name"
  "$fuzzer" -runs="${ORVALE_FUZZ_RUNS:-200000}" -max_total_time="${ORVALE_FUZZ_SECONDS:-60}" \
    -timeout=30 -rss_limit_mb=2048 "$corpus" $starters >"build/fuzz/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
fuzz_failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz target ${names[$i]} failed:"
    tail -n 40 "build/fuzz/${names[$i]}.log"
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" -eq 0 ] || exit 1

run_tests() {  # run_tests DIR
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 900
}
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
run_tests build/asan
echo "== tests"
run_tests build/release
