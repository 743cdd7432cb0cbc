#!/usr/bin/env bash
# Benchmarks of the unit search, on the private namespace LAN only (needs
# root), each against a limit in the same run, reported as ratios:
#   P4  100 and 800 simulated units answering one broadcast burst: how many
#       the search finds of those present;
#   P5  the wall time of a whole search with no units against the sum of the
#       search's fixed waits (its floor), and the same with 100 units.
#   IPX 500 units found over IPX and described over SPX: the wall time of the
#       IPX search against its floor of fixed waits, and how many units were
#       found and described.
# Nothing leaves the LAN's namespaces; the LAN and every program in it are
# taken down on exit.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lan_bench.sh"

# The configuration program's search in naming mode 1: router query 1 s,
# wake-up 1 ms + 300 ms, probe 100 ms + 3 ms + 500 ms, serial and port steps
# 1 ms + 500 ms each.
FLOOR=2.906
# The IPX search with no NetWare server and 500 units answering at once: the
# NetWare probe's two 1 s steps, the unit query's last 2 s wait, the two SAP
# passes' last 1 s waits, 1 ms before each of the 500 description threads and
# the 1 s wait for them to end.
IPX_UNITS=500
IPX_FLOOR=7.5

build_targets qsearch unitsim quillon_netware
export QUILLON_ROOT=$work/machine

# start_units COUNT FIRST-ADDRESS UNIT-KEYS [UNITSIM OPTIONS...]: unitsim on
# host ua with COUNT units from the address on, each line with UNIT-KEYS ("@"
# in them stands for the unit's number), waiting until it is ready.
start_units() {
  local count=$1 first=$2 keys=$3 file=$work/units.$1 i
  shift 3
  local base
  base=$(printf '%d' "0x$(printf '%02x' ${first//./ })")
  : >"$file"
  for ((i = 0; i < count; i++)); do
    local n=$((base + i))
    echo "unit address=$((n >> 24 & 255)).$((n >> 16 & 255)).$((n >> 8 & 255)).$((n & 255)) ${keys//@/$i}" >>"$file"
  done
  rm -f "$work/ready"
  bash "$lan" exec "$name" ua "$bin/unitsim" --jobs "$work/jobs" -q --units-file "$file" \
    --ready-file "$work/ready" "$@" &
  for _ in $(seq 100); do [ -s "$work/ready" ] && return 0; sleep 0.1; done
  echo "unitsim did not start"
  exit 1
}

# search OPTIONS...: runs qsearch on the workstation; prints "SECONDS UNITS".
search() {
  local start end
  start=$(date +%s.%N)
  bash "$lan" exec "$name" ws "$bin/qsearch" "$@" >"$work/search.out" 2>&1
  end=$(date +%s.%N)
  local found
  found=$(sed -n 's/^Units (\([0-9]*\)):$/\1/p' "$work/search.out")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') ${found:-0}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "== P5: a search with no units"
lan_up --units-a 100
read -r empty _ < <(search --naming 1 --hops 2)
echo "P5 search with no units: $(printf '%.3f' "$empty") s; floor of fixed waits $FLOOR s; ratio $(ratio "$empty" "$FLOOR")"

echo "== P4 and P5: 100 units on the workstation's segment"
start_units 100 10.231.1.100 ports=1
read -r hundred found < <(search --naming 1 --hops 2)
echo "P4 100 units: found $found of 100 ($(ratio "$found" 100))"
# 100 units fill the configuration program's list: the probe step then ends
# without its last 0.5 s wait, so this search may beat the floor.
echo "P5 search with 100 units: $(printf '%.3f' "$hundred") s; ratio to the floor $(ratio "$hundred" "$FLOOR")"

echo "== P4: 800 units answering one burst (the unit access program's list of 800)"
# All at once, as fast as the veth takes them; then as a 100 Mbit/s segment
# delivers them (800 minimal frames take about 6 ms on the wire).
for spread in 0 6; do
  lan_up --big --units-a 800
  start_units 800 10.231.4.1 ports=1 --answer-spread "$spread"
  read -r big found < <(search --program discover --hops 0)
  echo "P4 800 units over $spread ms: found $found of 800 ($(ratio "$found" 800)) in $(printf '%.3f' "$big") s"
done

echo "== IPX: $IPX_UNITS units found over IPX and described over SPX"
lan_up --big --units-a "$IPX_UNITS"
start_units "$IPX_UNITS" 10.231.4.1 'ports=1 protocols=ip,ipx name=U@ description="Unit @"'
start=$(date +%s.%N)
bash "$lan" exec "$name" ws "$bin/qsearch" --ipx >"$work/ipx.out" 2>&1
end=$(date +%s.%N)
took=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
found=$(sed -n 's/^IPX units (\([0-9]*\)):$/\1/p' "$work/ipx.out")
described=$(grep -c ' Unit [0-9]*$' "$work/ipx.out" || true)
echo "IPX search: found ${found:-0} of $IPX_UNITS, described $described, in $(printf '%.3f' "$took") s;" \
  "floor of fixed waits $IPX_FLOOR s; ratio $(ratio "$took" "$IPX_FLOOR")"
