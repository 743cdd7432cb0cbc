#!/usr/bin/env bash
# Builds and runs every test: the plain build (all but the end-to-end tests
# on the private LAN and under a private cupsd), then the whole suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the concurrency tests
# under ThreadSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ensure_packages
jobs=$(nproc)

# Test LANs left behind by runs that died with their watchers; the tests
# themselves only ever take down LANs they made.
if [ "$(id -u)" -eq 0 ]; then bash "$QUILLON_TOP/tools/lan/lan.sh" sweep || true; fi

# The end-to-end tests on the private LAN and under a private cupsd run once,
# in the sanitizer suite below, where the programs they start are checked too.
echo "== tests =="
build_tree build
ctest --test-dir "$QUILLON_TOP/build" --output-on-failure -j "$jobs" -LE 'lan|cups'

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer =="
build_tree build-asan -DQUILLON_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$QUILLON_TOP/build-asan" --output-on-failure -j "$jobs"

echo "== concurrency tests under ThreadSanitizer =="
build_tree build-tsan -DQUILLON_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -- \
  monitor_concurrency_tests qspool_concurrency_tests qspool qreg unitsim brevik ipx_description_tests \
  gateway_concurrency_tests discover_refresh_tests
# TSan needs the address layout it knows; newer kernels randomise more.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  setarch "$(uname -m)" -R ctest --test-dir "$QUILLON_TOP/build-tsan" --output-on-failure -j "$jobs" -L concurrency
