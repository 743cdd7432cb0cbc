#!/usr/bin/env bash
# Soak tests, opt-in (scripts/test.sh never runs them): two long runs side
# by side, SECONDS each (300 by default), on loopback.
#   jobs     20 jobs at once through the spooler and libbrevik.so into a unit
#            that resets connections and goes down at random: every job
#            whole, no descriptor, thread or machine handle left over; built
#            with AddressSanitizer + UndefinedBehaviorSanitizer (build-soak),
#            so LeakSanitizer looks for leaked memory at the end;
#   gateway  the gateway with ten browsers and an eleventh under
#            ThreadSanitizer (build-tsan): no race, no descriptor or thread
#            left over, the listener still answering at the end.
# Prints both summaries; exits non-zero when either soak fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
seconds=${1:-300}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/soak.sh [SECONDS]" >&2; exit 2; }
ensure_packages

echo "== building the soak programs =="
build_tree build-soak -DQUILLON_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -- soak_jobs
build_tree build-tsan -DQUILLON_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -- soak_gateway

# Every machine folder and file of the soaks lies below this folder.
work=$(mktemp -d /tmp/quillon-soak-XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export TMPDIR=$work
export QUILLON_ROOT=$work/machine
export QUILLON_SOAK_SECONDS=$seconds
unset QUILLON_TRACE

# soak NAME TREE PROGRAM [COMMAND PREFIX...]: starts one soak in the
# background, its output in $work/NAME.log.
soak() {
  local name=$1 tree=$QUILLON_TOP/$2 program=$3
  shift 3
  QUILLON_BIN=$tree/bin QUILLON_LIB=$tree/lib "$@" "$tree/bin/$program" >"$work/$name.log" 2>&1 &
  pids+=("$!")
}

echo "== soaking for $seconds s: 20 jobs at once, and the gateway with 11 browsers =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 soak jobs build-soak soak_jobs
# TSan needs the address layout it knows; newer kernels randomise more.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" soak gateway build-tsan soak_gateway setarch "$(uname -m)" -R

status=0
for i in "${!pids[@]}"; do
  name=$([ "$i" -eq 0 ] && echo jobs || echo gateway)
  if wait "${pids[$i]}"; then
    echo "-- $name: passed"
  else
    echo "-- $name: FAILED (exit $?); its output:"
    cat "$work/$name.log"
    status=1
  fi
done
pids=()

echo "== summary =="
grep -h '^soak ' "$work/jobs.log" "$work/gateway.log" || echo "(no summary: a soak ended early)"
exit "$status"
