#!/usr/bin/env bash
# Builds the gateway and runs every test: the normal build, then AddressSanitizer + UndefinedBehaviorSanitizer,
# then the concurrency tests under ThreadSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
run_ctest() {  # run_ctest BUILD_DIR [ctest options...]: runs the tests and keeps ctest's count line
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" | tee "$dir/ctest-output.txt"
  grep -E 'tests passed, [0-9]+ tests failed out of' "$dir/ctest-output.txt" >>"$summary"
}
build() {  # build DIR TARGET [cmake options...]
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
}

build build all
run_ctest build

# The sanitizer builds optimise lightly and keep only line tables: they build much faster and still report
# each fault with its source lines.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
                 -DPD_BUILD_BENCH=OFF)

build build-asan all -DPD_SANITIZE=address "${sanitizer_flags[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan

build build-tsan all -DPD_SANITIZE=thread "${sanitizer_flags[@]}"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_ctest build-tsan -R 'Concurrency'

if [ -f tests/fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ build build-fuzz fuzz_all -DPD_BUILD_FUZZ=ON -DPD_BUILD_TESTS=OFF "${sanitizer_flags[@]}"
  scripts/run-fuzzers.sh build-fuzz
fi

# One closing line over all three test runs (each ctest run above stops the script when a test fails).
awk '{ for (i = 1; i <= NF; i++) if ($i == "out" && $(i+1) == "of") total += $(i+2) } END { printf "all test runs: %d passed, 0 failed\n", total }' "$summary"
