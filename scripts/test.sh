#!/usr/bin/env bash
# Builds the product as it ships (-O2, warnings as errors), then builds and
# runs every test under AddressSanitizer + UndefinedBehaviorSanitizer, then
# the concurrency tests under ThreadSanitizer, then a short fuzzing campaign
# (5 s a target, in the clang tree, which builds only the fuzz targets and
# their libraries). The tests are built once, in the sanitizer tree, so that
# the whole run stays within 30 minutes on two cores.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ensure_packages
jobs=$(nproc)

# Test LANs left behind by runs that died with their watchers; the tests
# themselves only ever take down LANs they made.
if [ "$(id -u)" -eq 0 ]; then bash "$QUILLON_TOP/tools/lan/lan.sh" sweep || true; fi

echo "== the product as it ships =="
build_tree build -- Korrin discover qgateway qinstall qmachine qreg qsearch qspool uninst unitsim udp_probe quillon-portbind \
  ostrav brevik quillon_netware quillon_backend bench_gateway bench_registry bench_send_loop

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer =="
build_tree build-asan -DQUILLON_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$QUILLON_TOP/build-asan" --output-on-failure -j "$jobs"

echo "== concurrency tests under ThreadSanitizer =="
build_tree build-tsan -DQUILLON_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -- \
  monitor_concurrency_tests qspool_concurrency_tests qspool qreg unitsim brevik ipx_description_tests \
  gateway_concurrency_tests discover_refresh_tests quillon-portbind
# TSan needs the address layout it knows; newer kernels randomise more.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  setarch "$(uname -m)" -R ctest --test-dir "$QUILLON_TOP/build-tsan" --output-on-failure -j "$jobs" -L concurrency

echo "== a short fuzzing campaign =="
bash "$QUILLON_TOP/scripts/fuzz.sh" 5
