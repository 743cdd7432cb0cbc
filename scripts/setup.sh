# Shared set-up for the README's commands: installs the Debian packages the
# build needs when they are missing, and builds a tree. Sourced, not run.

QUILLON_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUILLON_PACKAGES=(g++ cmake ninja-build pkg-config python3 libsqlite3-dev libgtest-dev libgmock-dev dpkg-dev iproute2 util-linux snmp
  qt6-base-dev xvfb xauth curl chromium libcups2-dev cups-daemon cups-client cups libcap2-bin clang libclang-rt-14-dev)

ensure_packages() {
  local missing=()
  for package in "${QUILLON_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_tree DIR [CMAKE ARGS...] [-- TARGETS...]
build_tree() {
  local dir=$1
  shift
  local args=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift && targets=("$@")
  cmake -S "$QUILLON_TOP" -B "$QUILLON_TOP/$dir" -G Ninja "${args[@]}" >/dev/null
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$QUILLON_TOP/$dir" --target "${targets[@]}"
  else
    cmake --build "$QUILLON_TOP/$dir"
  fi
}
