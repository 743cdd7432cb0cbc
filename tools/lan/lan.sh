#!/usr/bin/env bash
# A private test LAN of network namespaces, so that programs which broadcast
# can be tried without any datagram reaching a real network.
#
#   lan.sh up NAME [--units-a N] [--units-b M] [--big] [--owner PID] [--no-watch]
#   lan.sh down NAME
#   lan.sh exec NAME HOST CMD [ARG...]      HOST: ws, ua, ub, rt or sw
#   lan.sh sweep [NAME]
#
# Every namespace of a LAN is called NAME-<host>; NAME is short and unique per
# run (a lower-case letter, then up to 11 lower-case letters or digits).
#
#                          NAME-sw, the switch
#            segment A 10.231.1.0/24          segment B 10.231.2.0/24
#        +------------ brA -------------+     +------- brB -------+
#        |              |               |     |                   |
#     NAME-ws        NAME-ua          ethA  ethB               NAME-ub
#     eth0           eth0            10.231.1.1 10.231.2.1      eth0
#     10.231.1.10    10.231.1.2          NAME-rt                10.231.2.2
#     "quillon-ws"   + units                                    + units
#                    10.231.1.100...                            10.231.2.100...
#
#   NAME-sw  the switch: two bridges, brA and brB, without addresses.
#   NAME-ws  the workstation, eth0 10.231.1.10/24, default route via
#            10.231.1.1. `exec NAME ws` runs commands in a UTS namespace of
#            their own with the host name quillon-ws; /etc/hosts there names
#            every address of the LAN, and /etc/resolv.conf points at
#            127.0.0.1 of the namespace, where nothing listens, so a lookup of
#            any other name fails at once and never leaves the namespace.
#   NAME-ua  units on segment A: eth0 10.231.1.2/24 and --units-a N extra
#            addresses 10.231.1.100, .101, ... (N <= 150), default route via
#            10.231.1.1.
#   NAME-ub  units on segment B: eth0 10.231.2.2/24 and --units-b M extra
#            addresses 10.231.2.100, ... (M <= 150), default route via
#            10.231.2.1.
#   NAME-rt  the router: ethA 10.231.1.1/24, ethB 10.231.2.1/24. It forwards
#            between the segments, and forwards directed broadcasts that
#            come in on ethA (to 10.231.2.255) onto segment B; broadcasts to
#            255.255.255.255 stay on their segment.
#
# A router that forwards directed broadcasts arriving on an interface no
# longer takes in the broadcasts of that interface's own subnet itself: a
# datagram to 10.231.1.255 never reaches a socket in NAME-rt. Whatever has to
# answer broadcasts "for the router" on segment A therefore runs in NAME-ua.
#
# --big (for benchmarks only) makes segment A 10.231.0.0/21: ws 10.231.1.10,
# ua 10.231.1.2, router 10.231.1.1, and --units-a N (N <= 1000) addresses
# 10.231.4.1, 10.231.4.2, ... on NAME-ua; segment B then moves to
# 10.231.8.0/24 (ub 10.231.8.2, router 10.231.8.1, units 10.231.8.100...).
#
# Host names in NAME-ws: quillon-ws, quillon-ua, quillon-ub, quillon-rt (the
# router's address on segment A) and unit-<c>-<d> for each unit address
# 10.231.<c>.<d>.
#
# Nothing is ever created in, sent from or changed in the root namespace:
# veth pairs are made inside the switch namespace with their other end put
# straight into the host's namespace, and every setting is written under
# /proc/sys from inside a namespace. Outside the namespaces a LAN has only
# /etc/netns/NAME-ws (and /etc/netns itself, if it was made for a LAN, until
# the last LAN goes) and its owner file. `up` records its owner (--owner PID,
# by default the calling process) in /run/quillon-lan/NAME.pid and leaves a
# watcher behind (unless --no-watch) that takes the LAN down within a second
# of the owner's end; `sweep` takes down every LAN whose owner is gone, should
# its watcher have been killed too (`sweep NAME` only the LAN NAME, so that a
# test or benchmark acts on its own LANs alone; the whole sweep is for the
# harness, before any test runs). `down` ends every program still running in
# the LAN.
#
# Exit codes: 0 done, 1 failure, 2 usage, 77 network namespaces cannot be
# used here (not root, iproute2 or util-linux missing, no permission).
set -euo pipefail

readonly STATE_DIR=/run/quillon-lan
readonly ETC_NETNS=/etc/netns
readonly NETNS_DIR=/run/netns
readonly ETC_MARK=$STATE_DIR/etc-netns.made   # /etc/netns was made by a LAN
readonly WS_NAME=quillon-ws
readonly EXIT_UNAVAILABLE=77
readonly SCRIPT="${BASH_SOURCE[0]:-$0}"

die() {
  echo "lan.sh: $*" >&2
  exit 1
}

usage() {
  sed -n '5,8p' "$SCRIPT" | sed 's/^# *//' >&2
  exit 2
}

unavailable() {
  echo "lan.sh: network namespaces are not available here: $*" >&2
  exit "$EXIT_UNAVAILABLE"
}

check_name() {
  [[ "$1" =~ ^[a-z][a-z0-9]{0,11}$ ]] || die "bad LAN name '$1' (a lower-case letter, then up to 11 letters or digits)"
}

check_host() {
  [ "$(id -u)" -eq 0 ] || unavailable "must run as root"
  command -v ip >/dev/null 2>&1 || unavailable "the ip command (iproute2) is missing"
  command -v unshare >/dev/null 2>&1 || unavailable "the unshare command (util-linux) is missing"
  ip netns list >/dev/null 2>&1 || unavailable "'ip netns' does not work"
}

# The start time of a process (field 22 of /proc/PID/stat), to tell it from a
# later process that got the same number.
start_time() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

owner_alive() {
  local file=$STATE_DIR/$1.pid pid recorded now
  [ -f "$file" ] || return 1
  read -r pid recorded <"$file" || return 1
  now=$(start_time "$pid") || return 1
  [ "$now" = "$recorded" ]
}

# setup NS KEY=VALUE...: writes the settings under /proc/sys inside namespace
# NS, then runs the ip commands of standard input there.
setup() {
  local ns=$1
  shift
  ip netns exec "$ns" sh -c '
    for kv; do printf "%s\n" "${kv#*=}" > "/proc/sys/${kv%%=*}" || exit 1; done
    exec ip -batch -' sh "$@"
}

ip_of() {  # dotted address of a 32-bit number
  local n=$1
  echo "$((n >> 24 & 255)).$((n >> 16 & 255)).$((n >> 8 & 255)).$((n & 255))"
}

number_of() {  # 32-bit number of a dotted address
  local IFS=.
  # shellcheck disable=SC2086
  set -- $1
  echo $(($1 << 24 | $2 << 16 | $3 << 8 | $4))
}

# units FIRST COUNT: COUNT consecutive addresses from FIRST, one a line.
units() {
  local first i
  first=$(number_of "$1")
  for ((i = 0; i < $2; i++)); do ip_of $((first + i)); done
}

# addresses PREFIX-LENGTH ADDRESS...: ip commands that put them on eth0.
addresses() {
  local length=$1 address
  shift
  for address; do echo "addr add $address/$length dev eth0"; done
}

cmd_up() {
  local name="" units_a=0 units_b=0 big=0 owner=$PPID watch=1
  while [ $# -gt 0 ]; do
    case $1 in
      --units-a) units_a=${2:?}; shift 2 ;;
      --units-b) units_b=${2:?}; shift 2 ;;
      --big) big=1; shift ;;
      --owner) owner=${2:?}; shift 2 ;;
      --no-watch) watch=0; shift ;;
      -*) usage ;;
      *) [ -z "$name" ] || usage; name=$1; shift ;;
    esac
  done
  [ -n "$name" ] || usage
  check_name "$name"
  [[ "$units_a" =~ ^[0-9]+$ && "$units_b" =~ ^[0-9]+$ && "$owner" =~ ^[0-9]+$ ]] || usage
  local max_a=150
  if [ "$big" -eq 1 ]; then max_a=1000; fi
  [ "$units_a" -le "$max_a" ] || die "--units-a at most $max_a"
  [ "$units_b" -le 150 ] || die "--units-b at most 150"
  check_host

  local owner_start
  owner_start=$(start_time "$owner") || die "owner process $owner does not exist"

  # The addresses of both layouts.
  local a_len a_rt a_ua a_ws a_units b_net b_rt b_ub b_units
  a_ws=10.231.1.10 a_rt=10.231.1.1 a_ua=10.231.1.2
  if [ "$big" -eq 1 ]; then
    a_len=21 a_units=10.231.4.1 b_net=10.231.8
  else
    a_len=24 a_units=10.231.1.100 b_net=10.231.2
  fi
  b_rt=$b_net.1 b_ub=$b_net.2 b_units=$b_net.100

  # Claim the name: the owner file first, made atomically, so that from now on
  # whatever exists of this LAN can always be found and swept away.
  mkdir -p "$STATE_DIR"
  local claim=$STATE_DIR/.$name.$$
  echo "$owner $owner_start" >"$claim"
  if ! ln "$claim" "$STATE_DIR/$name.pid" 2>/dev/null; then
    rm -f "$claim"
    die "a LAN named $name exists already"
  fi
  rm -f "$claim"
  local leftover
  for leftover in "$NETNS_DIR/$name"-* "$ETC_NETNS/$name"-*; do
    if [ -e "$leftover" ]; then
      rm -f "$STATE_DIR/$name.pid"
      die "a LAN named $name exists already ($leftover)"
    fi
  done
  # shellcheck disable=SC2154
  trap 'status=$?; trap - EXIT; [ $status -eq 0 ] || cmd_down "$name" >/dev/null 2>&1; exit $status' EXIT

  local sw=$name-sw ws=$name-ws ua=$name-ua ub=$name-ub rt=$name-rt
  if ! ip netns add "$sw" 2>/dev/null; then
    cmd_down "$name" >/dev/null 2>&1
    trap - EXIT
    unavailable "'ip netns add' failed"
  fi
  printf 'netns add %s\n' "$ws" "$ua" "$ub" "$rt" | ip -batch -

  # Namespaces take their IPv4 settings from the root namespace, so every one
  # that matters is set here, for "all" and for each interface. No IPv6 on the
  # LAN's links: the programs speak IPv4 only, and this keeps router
  # solicitations and the like off the segments. rp_filter is off for
  # certainty only: nothing here is routed asymmetrically.
  local ipv4=(net/ipv4/conf/all/rp_filter=0 net/ipv4/conf/default/rp_filter=0)
  local a_list b_list
  a_list=$(units "$a_units" "$units_a")
  b_list=$(units "$b_units" "$units_b")

  # The switch, with a veth pair from a bridge port into each host.
  setup "$sw" "${ipv4[@]}" net/ipv4/ip_forward=0 net/ipv6/conf/default/disable_ipv6=1 <<EOF
link set lo up
link add brA type bridge forward_delay 0 stp_state 0
link add brB type bridge forward_delay 0 stp_state 0
link set brA up
link set brB up
link add a-ws type veth peer name eth0 netns $ws
link add a-ua type veth peer name eth0 netns $ua
link add a-rt type veth peer name ethA netns $rt
link add b-rt type veth peer name ethB netns $rt
link add b-ub type veth peer name eth0 netns $ub
link set a-ws master brA up
link set a-ua master brA up
link set a-rt master brA up
link set b-rt master brB up
link set b-ub master brB up
EOF

  local host_settings=("${ipv4[@]}" net/ipv4/ip_forward=0 net/ipv4/conf/eth0/rp_filter=0
    net/ipv6/conf/eth0/disable_ipv6=1)
  setup "$ws" "${host_settings[@]}" <<EOF
link set lo up
addr add $a_ws/$a_len dev eth0
link set eth0 up
route add default via $a_rt
EOF
  # shellcheck disable=SC2086
  setup "$ua" "${host_settings[@]}" <<EOF
link set lo up
addr add $a_ua/$a_len dev eth0
$(addresses "$a_len" $a_list)
link set eth0 up
route add default via $a_rt
EOF
  # shellcheck disable=SC2086
  setup "$ub" "${host_settings[@]}" <<EOF
link set lo up
addr add $b_ub/24 dev eth0
$(addresses 24 $b_list)
link set eth0 up
route add default via $b_rt
EOF
  # The router forwards, also directed broadcasts: the kernel forwards a
  # datagram to a subnet broadcast address only when bc_forwarding is on both
  # for "all" and for the interface it came in on (here ethA, for segment A
  # to segment B).
  setup "$rt" "${ipv4[@]}" net/ipv4/conf/ethA/rp_filter=0 net/ipv4/conf/ethB/rp_filter=0 \
    net/ipv6/conf/ethA/disable_ipv6=1 net/ipv6/conf/ethB/disable_ipv6=1 \
    net/ipv4/ip_forward=1 net/ipv4/conf/all/bc_forwarding=1 net/ipv4/conf/ethA/bc_forwarding=1 <<EOF
link set lo up
addr add $a_rt/$a_len dev ethA
addr add $b_rt/24 dev ethB
link set ethA up
link set ethB up
EOF

  local address
  # The workstation's /etc: ip netns exec mounts these over the real files.
  # /etc/netns itself goes again with the last LAN if it was made for one.
  local etc=$ETC_NETNS/$ws
  if [ ! -d "$ETC_NETNS" ] && mkdir "$ETC_NETNS" 2>/dev/null; then : >"$ETC_MARK"; fi
  for _ in 1 2 3 4 5; do mkdir -p "$etc" 2>/dev/null && break; sleep 0.1; done
  [ -d "$etc" ] || die "cannot make $etc"
  {
    echo "127.0.0.1 localhost"
    echo "$a_ws $WS_NAME"
    echo "$a_rt quillon-rt"
    echo "$a_ua quillon-ua"
    echo "$b_ub quillon-ub"
    for address in $a_list $b_list; do
      local c_d=${address#10.231.}
      echo "$address unit-${c_d/./-}"
    done
  } >"$etc/hosts"
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$etc/resolv.conf"
  # Only files and DNS for host names: no modules that ask daemons outside.
  local line hosts_line=0
  if [ -f /etc/nsswitch.conf ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      if [[ "$line" == hosts:* ]]; then line="hosts: files dns" hosts_line=1; fi
      printf '%s\n' "$line"
    done </etc/nsswitch.conf
  fi >"$etc/nsswitch.conf"
  if [ "$hosts_line" -eq 0 ]; then echo "hosts: files dns" >>"$etc/nsswitch.conf"; fi

  # The watcher takes the LAN down when the owner is gone.
  if [ "$watch" -eq 1 ]; then
    setsid bash "$SCRIPT" watch "$name" </dev/null >/dev/null 2>&1 &
  fi
  # A sweep that took the LAN for a leftover while it was being made.
  [ -f "$STATE_DIR/$name.pid" ] || die "LAN $name was taken down while it was being made"
  trap - EXIT
}

cmd_watch() {
  local name=$1
  check_name "$name"
  while owner_alive "$name"; do sleep 1; done
  # Gone because of `down`: nothing left to do.
  [ -f "$STATE_DIR/$name.pid" ] || exit 0
  cmd_down "$name"
}

# pids_in NAME: the processes in the LAN's namespaces, one a line.
pids_in() {
  local name=$1 proc ns
  local namespaces=("$NETNS_DIR/$name"-*)
  [ -e "${namespaces[0]}" ] || return 0
  for proc in /proc/[0-9]*; do
    for ns in "${namespaces[@]}"; do
      if [ "$proc/ns/net" -ef "$ns" ]; then
        echo "${proc#/proc/}"
        break
      fi
    done
  done
}

cmd_down() {
  local name=$1 ns pids
  check_name "$name"
  [ "$(id -u)" -eq 0 ] || unavailable "must run as root"
  # Programs still running in the LAN: asked to end, then killed.
  pids=$(pids_in "$name")
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      sleep 0.1
      pids=$(pids_in "$name")
      [ -n "$pids" ] || break
    done
    # shellcheck disable=SC2086
    if [ -n "$pids" ]; then kill -KILL $pids 2>/dev/null || true; fi
  fi
  local namespaces=()
  for ns in "$NETNS_DIR/$name"-*; do
    if [ -e "$ns" ]; then namespaces+=("${ns##*/}"); fi
  done
  if [ ${#namespaces[@]} -gt 0 ]; then
    printf 'netns del %s\n' "${namespaces[@]}" | ip -force -batch - 2>/dev/null || true
  fi
  for ns in "$ETC_NETNS/$name"-*; do
    if [ -e "$ns" ]; then rm -rf "$ns"; fi
  done
  if [ -f "$ETC_MARK" ] && rmdir "$ETC_NETNS" 2>/dev/null; then rm -f "$ETC_MARK"; fi
  # The owner file last, so that a LAN half taken down can still be swept.
  local left
  for left in "$NETNS_DIR/$name"-* "$ETC_NETNS/$name"-*; do
    if [ -e "$left" ]; then die "could not remove $left"; fi
  done
  rm -f "$STATE_DIR/$name.pid"
}

cmd_sweep() {
  check_host
  local names='*' file name
  if [ $# -eq 1 ]; then
    check_name "$1"
    names=$1
  fi
  # $names unquoted: a name, or the pattern of every name.
  # shellcheck disable=SC2231
  for file in "$STATE_DIR"/$names.pid; do
    [ -e "$file" ] || continue
    name=$(basename "$file" .pid)
    [[ "$name" =~ ^[a-z][a-z0-9]{0,11}$ ]] || continue
    owner_alive "$name" || (cmd_down "$name") || true
  done
  # Claims of runs that died while claiming a name (.NAME.PID).
  # shellcheck disable=SC2231
  for file in "$STATE_DIR"/.$names.*; do
    [ -f "$file" ] || continue
    [ -d "/proc/${file##*.}" ] || rm -f "$file"
  done
}

cmd_exec() {
  [ $# -ge 3 ] || usage
  local name=$1 host=$2
  shift 2
  check_name "$name"
  case $host in
    ws | ua | ub | rt | sw) ;;
    *) die "unknown host '$host' (ws, ua, ub, rt or sw)" ;;
  esac
  [ -e "$NETNS_DIR/$name-$host" ] || die "LAN $name has no host $host"
  if [ "$host" = ws ]; then
    # A UTS namespace of its own for the host name; the new mount namespace of
    # ip netns exec lets a running name service cache be hidden.
    exec ip netns exec "$name-ws" unshare --uts sh -c '
      printf "%s\n" "$0" > /proc/sys/kernel/hostname || exit 126
      if [ -S /run/nscd/socket ]; then mount -t tmpfs none /run/nscd || exit 126; fi
      exec "$@"' "$WS_NAME" "$@"
  fi
  exec ip netns exec "$name-$host" "$@"
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
  up) cmd_up "$@" ;;
  down) [ $# -eq 1 ] || usage; cmd_down "$1" ;;
  exec) cmd_exec "$@" ;;
  sweep) [ $# -le 1 ] || usage; cmd_sweep "$@" ;;
  watch) [ $# -eq 1 ] || usage; cmd_watch "$1" ;;
  *) usage ;;
esac
