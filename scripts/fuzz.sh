#!/usr/bin/env bash
# A bounded fuzzing campaign: builds the fuzz tree (build-fuzz, clang with
# libFuzzer, ASan and UBSan) and runs every fuzz target, or those named, for
# SECONDS each (default 60), JOBS targets at a time (default: the cores).
#
#   scripts/fuzz.sh [--merge] [SECONDS] [TARGET...]
#
# New inputs go to build-fuzz/fuzz-work/TARGET/corpus, crash inputs to
# build-fuzz/fuzz-work/TARGET/crashes; the tree's corpora are only read.
# --merge adds the new inputs that reach new coverage, minimized, to
# fuzz/corpus/TARGET. Prints per target the executions, the coverage (cov,
# ft: libFuzzer's edges and features) and the crash inputs found; exits 1
# when any target crashed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

merge=0
if [ "${1:-}" = "--merge" ]; then merge=1; shift; fi
seconds=${1:-60}
[ $# -gt 0 ] && shift
jobs=${JOBS:-$(nproc)}

ensure_packages
# Optimised as the product ships, with line tables for the stack traces.
CC=clang CXX=clang++ build_tree build-fuzz -DQUILLON_FUZZ=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-gline-tables-only \
  -- quillon_fuzzers

bin="$QUILLON_TOP/build-fuzz/bin"
work="$QUILLON_TOP/build-fuzz/fuzz-work"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(cd "$bin" && ls -- *_fuzzer | sed 's/_fuzzer$//' | sort)
fi

# One target's campaign; its log is work/TARGET/log.
run_target() {
  local target=$1 dir="$work/$1"
  rm -rf "$dir/crashes" "$dir/tmp"
  mkdir -p "$dir/corpus" "$dir/crashes" "$dir/tmp"
  local inputs=("$dir/corpus" "$QUILLON_TOP/fuzz/corpus/$target")
  [ -d "$QUILLON_TOP/fuzz/regressions/$target" ] && inputs+=("$QUILLON_TOP/fuzz/regressions/$target")
  # The stand-in machine of the target (its folder is left behind when
  # libFuzzer ends the process) goes to a temporary folder of its own.
  TMPDIR="$dir/tmp" "$bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/crashes/" "${inputs[@]}" >"$dir/log" 2>&1 || true
  if [ "$merge" = 1 ]; then
    TMPDIR="$dir/tmp" "$bin/${target}_fuzzer" -merge=1 "$QUILLON_TOP/fuzz/corpus/$target" "$dir/corpus" >>"$dir/log" 2>&1
  fi
}

started=$(date +%s)
running=0
for target in "${targets[@]}"; do
  [ -x "$bin/${target}_fuzzer" ] || { echo "no fuzz target $target" >&2; exit 2; }
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

crashed=0
printf '%-20s %12s %8s %8s %8s\n' target executions cov ft crashes
for target in "${targets[@]}"; do
  log="$work/$target/log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE '(DONE|pulse|NEW|REDUCE|INITED) +cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | awk '{print $3}')
  ft=$(grep -oE '(DONE|pulse|NEW|REDUCE|INITED) +cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | awk '{print $5}')
  crashes=$(find "$work/$target/crashes" -type f | wc -l)
  printf '%-20s %12s %8s %8s %8s\n' "$target" "${executions:-?}" "${cov:-?}" "${ft:-?}" "$crashes"
  if [ "$crashes" -gt 0 ] || ! grep -q '^stat::number_of_executed_units' "$log"; then
    crashed=1
    echo "  $target: see $log and $work/$target/crashes" >&2
  fi
done
echo "campaign: ${#targets[@]} targets, $seconds s each, $jobs at a time, $(( $(date +%s) - started )) s"
exit "$crashed"
