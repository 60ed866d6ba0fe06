#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time over its committed seed corpus.
#   scripts/run-fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET]
# New inputs that the fuzzer finds go to a scratch folder, not into the committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}

targets=$(find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x ! -name fuzz_seedgen | sort)
if [ -z "$targets" ]; then
  echo "run-fuzzers: no fuzz targets in $build/tests/fuzz" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The targets run side by side: each is bounded by its own wall time, so the stage takes SECONDS however many
# targets there are.
run_target() {  # run_target TARGET: 0 when the fuzzer found nothing
  local target=$1 name seeds
  name=$(basename "$target")
  seeds="tests/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$scratch/$name"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
    -artifact_prefix="$scratch/$name-" "$scratch/$name" "$seeds" >"$scratch/$name.log" 2>&1
}
declare -A pids
for target in $targets; do
  echo "run-fuzzers: $(basename "$target") for ${seconds}s"
  run_target "$target" &
  pids[$target]=$!
done
failed=0
for target in $targets; do
  name=$(basename "$target")
  if ! wait "${pids[$target]}"; then
    echo "run-fuzzers: $name FAILED" >&2
    tail -n 60 "$scratch/$name.log" >&2
    failed=1
  else
    echo "run-fuzzers: $name: $(tail -n 1 "$scratch/$name.log")"
  fi
done
exit "$failed"
