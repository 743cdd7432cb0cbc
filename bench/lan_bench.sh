# What the benchmarks on the private namespace LAN share; sourced. Sets
# top, build, bin, lan, a work folder removed on exit, and `name`, the LAN
# that lan_up brings up and the exit takes down.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build
bin=$build/bin
lan=$top/tools/lan/lan.sh

work=$(mktemp -d /tmp/quillon-bench-XXXXXX)
name=""
cleanup() {
  [ -n "$name" ] && bash "$lan" down "$name" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# build_targets TARGETS...: builds them in the build tree, configured when
# it is not yet.
build_targets() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" --target "$@" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    exit 1
  }
}

# lan_up OPTIONS...: a fresh LAN named in $name (the one before it goes).
lan_up() {
  [ -n "$name" ] && bash "$lan" down "$name" >/dev/null 2>&1
  name=q$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
  bash "$lan" up "$name" --owner $$ "$@" >"$work/lan.log" 2>&1 || {
    cat "$work/lan.log"
    exit 1
  }
}
