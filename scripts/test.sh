#!/usr/bin/env bash
# Builds the gateway and runs every test: the normal build, then AddressSanitizer + UndefinedBehaviorSanitizer,
# then the concurrency tests under ThreadSanitizer, then the fuzz targets for a bounded time. After the plain
# build, the next stage's build runs while the tests of the stage before run; build output goes to
# <build dir>/build.log and is shown when a build fails.
# Every stage runs even when an earlier one failed; the closing line counts over all of them, and the script
# exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
failed_stages=()

# run_ctest STAGE BUILD_DIR [ctest options...]: runs the tests (failing tests' output shown) and keeps the count.
run_ctest() {
  local stage=$1 dir=$2; shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" | tee "$dir/ctest-output.txt"
  local rc=${PIPESTATUS[0]}
  local counts
  counts=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$dir/ctest-output.txt" | tail -n 1)
  if [ -z "$counts" ]; then
    echo "$stage: ctest gave no count (exit status $rc)" >&2
    echo "$stage 0 1" >>"$summary"
  else
    # "100% tests passed, 0 tests failed out of 341" or "99% tests passed, 2 tests failed out of 341"
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$counts")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$counts")
    echo "$stage $((total - failed)) $failed" >>"$summary"
  fi
  [ "$rc" -eq 0 ] || failed_stages+=("$stage")
}

# build STAGE DIR TARGETS [cmake options...]: configures and builds the targets (one word, blank-separated);
# its output goes to DIR/build.log, shown when the build fails. False when configuring or building failed.
build() {
  local stage=$1 dir=$2 targets=$3; shift 3
  mkdir -p "$dir"
  if cmake -S . -B "$dir" -G Ninja "$@" >"$dir/build.log" 2>&1 &&
     cmake --build "$dir" -j "$jobs" --target $targets >>"$dir/build.log" 2>&1; then
    return 0
  fi
  return 1
}

# built STAGE DIR: waits for the background build of DIR; false (and the build's output shown, the stage
# counted as failed) when it failed.
built() {
  local stage=$1 dir=$2
  while [ ! -f "$dir/build.status" ]; do
    if ! kill -0 "$builder" 2>/dev/null && [ ! -f "$dir/build.status" ]; then
      echo "$stage: the build ended without a result" >>"$dir/build.log"
      echo 1 >"$dir/build.status"
    else
      sleep 1
    fi
  done
  [ "$(cat "$dir/build.status")" = 0 ] && return 0
  echo "$stage: the build failed" >&2
  tail -n 80 "$dir/build.log" >&2
  echo "$stage 0 1" >>"$summary"
  failed_stages+=("$stage build")
  return 1
}

# The sanitizer builds optimise lightly and keep only line tables: they build much faster and still report
# each fault with its source lines.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
                 -DPD_BUILD_BENCH=OFF)
# ThreadSanitizer runs only the concurrency suites, so it builds only the test programs that hold them.
tsan_targets=$(grep -rlE '^TEST(_F|_P)?\(\w*Concurrency' tests --include='*.cpp' | cut -d/ -f2 | sort -u |
               sed 's/^/test_/' | tr '\n' ' ')
stages=(build-asan build-tsan)
[ -f tests/fuzz/CMakeLists.txt ] && stages+=(build-fuzz)
for dir in build "${stages[@]}"; do mkdir -p "$dir"; rm -f "$dir/build.status"; done

# finished DIR STATUS: records a build's result for built(), whole or not at all.
finished() { echo "$2" >"$1/build.status.new" && mv "$1/build.status.new" "$1/build.status"; }

# The plain build first, in the foreground; the other builds then run one after the other in the background
# while the tests of the stage before run, which mostly wait for peers and processes.

echo "plain: building"
if build plain build all; then finished build 0; else finished build 1; fi
(
  if build asan build-asan all -DPD_SANITIZE=address "${sanitizer_flags[@]}"; then
    finished build-asan 0
  else
    finished build-asan 1
  fi
  if build tsan build-tsan "$tsan_targets" -DPD_SANITIZE=thread "${sanitizer_flags[@]}"; then
    finished build-tsan 0
  else
    finished build-tsan 1
  fi
  if [ -f tests/fuzz/CMakeLists.txt ]; then
    if CC=clang CXX=clang++ build fuzz build-fuzz fuzz_all -DPD_BUILD_FUZZ=ON -DPD_BUILD_TESTS=OFF \
         "${sanitizer_flags[@]}"; then
      finished build-fuzz 0
    else
      finished build-fuzz 1
    fi
  fi
) &
builder=$!
trap 'kill "$builder" 2>/dev/null; rm -f "$summary"' EXIT

if built plain build; then
  run_ctest plain build
fi

if built asan build-asan; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest asan build-asan
fi

if built tsan build-tsan; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest tsan build-tsan -R 'Concurrency'
fi

if [ -f tests/fuzz/CMakeLists.txt ] && built fuzz build-fuzz; then
  if scripts/run-fuzzers.sh build-fuzz; then
    echo "fuzz 1 0" >>"$summary"
  else
    echo "fuzz 0 1" >>"$summary"
    failed_stages+=("fuzz")
  fi
fi
wait "$builder"

# One closing line over all stages (a fuzz run counts as one test).
awk '{ passed += $2; failed += $3; stages = stages sprintf("%s%s %d/%d", (NR > 1 ? ", " : ""), $1, $2, $2 + $3) }
     END { printf "all test runs: %d passed, %d failed (%s)\n", passed, failed, stages }' "$summary"
if [ ${#failed_stages[@]} -gt 0 ]; then
  echo "failed: ${failed_stages[*]}" >&2
  exit 1
fi
