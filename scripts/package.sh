#!/usr/bin/env bash
# Builds the Debian package as Debian builds its own: the product alone
# (-DQUILLON_TESTS=OFF) for /usr, with Debian's hardening flags from
# dpkg-buildflags (fortify, stack protector, relro, bindnow), in
# build-package; then checks it with lintian, which fails the run on any
# error or warning (what is meant is overridden in cmake/debian/lintian-overrides).
# Prints the package's path.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
QUILLON_PACKAGES+=(lintian help2man)
ensure_packages

cd "$QUILLON_TOP"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
build_tree build-package -DQUILLON_TESTS=OFF -DQUILLON_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags" \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"

out="$QUILLON_TOP/build-package/deb"
rm -rf "$out"
cpack -G DEB -B "$out" --config "$QUILLON_TOP/build-package/CPackConfig.cmake" >/dev/null
package=$(ls "$out"/*.deb)
lintian --display-info --fail-on error,warning "$package"
echo "$package"
