#!/usr/bin/env bash
# Builds the gateway and runs every test: the normal build, then AddressSanitizer + UndefinedBehaviorSanitizer,
# then the concurrency tests under ThreadSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
build() {  # build DIR TARGET [cmake options...]
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
}

build build all
ctest --test-dir build --output-on-failure -j "$jobs"

# The sanitizer builds optimise lightly and keep only line tables: they build much faster and still report
# each fault with its source lines.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
                 -DPD_BUILD_BENCH=OFF)

build build-asan all -DPD_SANITIZE=address "${sanitizer_flags[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

build build-tsan all -DPD_SANITIZE=thread "${sanitizer_flags[@]}"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Concurrency'

if [ -f tests/fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ build build-fuzz fuzz_all -DPD_BUILD_FUZZ=ON -DPD_BUILD_TESTS=OFF "${sanitizer_flags[@]}"
  scripts/run-fuzzers.sh build-fuzz
fi
