#!/usr/bin/env bash
# P2, printing from CUPS, on the private namespace LAN only (needs root and
# CUPS): a private cupsd on the workstation prints the same file with `lp`
# to a queue on our backend (quillon:/, through libbrevik.so) and to a queue
# on CUPS's own socket backend, both into ports of one simulated unit behind
# a 100 Mbit/s link (tc tbf on the workstation's side), in alternating order.
# Reported as ratios: the throughput of ours against socket's, and the CPU
# time each backend spends per MB.
# Nothing leaves the LAN's namespaces; the system's CUPS is never used; the
# LAN, cupsd and every program in it are taken down on exit.
set -euo pipefail

BYTES=$((50 * 1000 * 1000))
ROUNDS=${BENCH_ROUNDS:-3}
RATE=100mbit
UNIT=10.231.1.2
BASE=10000
JOB_TIMEOUT=300   # seconds for one job to be stored complete

die() {
  echo "bench: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || die "P2 needs root (the namespace LAN, a cupsd that runs backends as root and lp)"
for program in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/bin/lp /usr/lib/cups/backend/socket /usr/lib/cups/daemon/cups-exec; do
  [ -x "$program" ] || die "$program is missing: install CUPS (scripts/setup.sh lists its packages)"
done

source "$(dirname "${BASH_SOURCE[0]}")/lan_bench.sh"
build_targets quillon_backend unitsim brevik qspool qreg qmachine
unset QUILLON_TRACE
export QUILLON_ROOT=$work/machine
# CUPS's socket backend runs as lp: it must reach its program and the jobs.
chmod 755 "$work"

step() { printf '== %s\n' "$*"; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

step "The LAN, its link shaped to $RATE, a unit of two ports at $UNIT"
lan_up
bash "$lan" exec "$name" ws tc qdisc add dev eth0 root tbf rate "$RATE" burst 256kb latency 50ms
bash "$lan" exec "$name" ua "$bin/unitsim" --jobs "$work/jobs" --unit "$UNIT:$BASE:2" \
  --ready-file "$work/unit.ready" -q &
for _ in $(seq 100); do
  [ -s "$work/unit.ready" ] && break
  sleep 0.1
done
[ -s "$work/unit.ready" ] || die "unitsim did not start"

step "The product in the machine at $QUILLON_ROOT: port Bench-1 is the unit's port 1"
cp "$build/lib/libbrevik.so" "$("$bin/qmachine" path system)/"
# The list file's fields start with a literal "$".
# shellcheck disable=SC2016
printf '1.0\r\nBench-1 $%s $%d $Bench port $S## \r\n' "$UNIT" $((BASE + 1)) >"$work/qlxconf.ini"
"$bin/qreg" write 'SOFTWARE\DEZ_ID\IP-QLX\2.60' 'Configuration File Directory' "$work" >/dev/null
"$bin/qspool" monitor add IP-QLX "Windows NT x86" libbrevik.so >/dev/null

step "A private cupsd on the workstation"
cups=$work/cups
mkdir -p "$cups"/{etc,spool/tmp,state,cache,log,bin/backend,bin/daemon,bin/filter,bin/lib,bin/real} "$work/cpu"
chmod 1777 "$work/cpu"
cp "$bin/quillon" "$cups/bin/real/quillon"
chmod 0700 "$cups/bin/real/quillon"
cp "$build/lib/libquillon_platform.so" "$cups/bin/lib/"
ln -s /usr/lib/cups/daemon/cups-exec "$cups/bin/daemon/cups-exec"
# Each backend runs under a wrapper of its own mode (0700 runs as root, 0755
# as lp, as the backend itself would) that writes its user+sys time.
wrap() {
  local backend=$1 program=$2 mode=$3
  cat >"$cups/bin/backend/$backend" <<EOF
#!/bin/bash
"$program" "\$@"
status=\$?
times >"$work/cpu/$backend.\$\$"
exit \$status
EOF
  chmod "$mode" "$cups/bin/backend/$backend"
}
wrap quillon "$cups/bin/real/quillon" 0700
wrap socket /usr/lib/cups/backend/socket 0755
cat >"$cups/etc/cups-files.conf" <<EOF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
StateDir $cups/state
CacheDir $cups/cache
ServerBin $cups/bin
DataDir /usr/share/cups
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Sandboxing relaxed
SetEnv QUILLON_ROOT $QUILLON_ROOT
EOF
cat >"$cups/etc/cupsd.conf" <<EOF
Listen $cups/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultShared No
<Location />
  Order allow,deny
  Allow all
</Location>
EOF
bash "$lan" exec "$name" ws /usr/sbin/cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" &
export CUPS_SERVER=$cups/cups.sock
for _ in $(seq 100); do
  lpstat -r 2>/dev/null | grep -q "scheduler is running" && break
  sleep 0.1
done
lpstat -r | grep -q "scheduler is running" || die "cupsd did not start: $(cat "$cups/log/error_log")"
/usr/sbin/lpadmin -p ours -E -v quillon:/Bench-1 -m raw 2>/dev/null
/usr/sbin/lpadmin -p peer -E -v "socket://$UNIT:$((BASE + 2))" -m raw 2>/dev/null
echo "queue ours: quillon:/Bench-1, queue peer: socket://$UNIT:$((BASE + 2))"

step "Source file"
head -c "$BYTES" /dev/urandom >"$work/job.bin"
head -c 4096 /dev/urandom >"$work/warm.bin"
chmod 644 "$work/job.bin" "$work/warm.bin"
echo "$BYTES bytes"

# run QUEUE PORT FILE: prints FILE with lp; sets run_seconds (lp's start to
# the job stored complete on unit port PORT) and cpu_seconds (the backend's
# user+sys), checks the stored bytes and removes them.
run_seconds=0
cpu_seconds=0
run() {
  local queue=$1 port=$2 file=$3 backend t0 t1 deadline=$((SECONDS + JOB_TIMEOUT)) stored="" cpu=""
  backend=$([ "$queue" = ours ] && echo quillon || echo socket)
  rm -f "$work/cpu/$backend".*
  t0=$EPOCHREALTIME
  lp -d "$queue" "$file" >/dev/null
  while [ -z "$stored" ]; do
    for found in "$work/jobs"/*-"$port"-*.job; do [ -e "$found" ] && stored=$found; done
    [ "$SECONDS" -lt "$deadline" ] || die "no complete job on port $port after $JOB_TIMEOUT s"
    [ -n "$stored" ] || sleep 0.002
  done
  t1=$EPOCHREALTIME
  while [ -z "$cpu" ]; do
    for found in "$work/cpu/$backend".*; do [ -e "$found" ] && [ "$(wc -l <"$found")" -eq 2 ] && cpu=$found; done
    [ "$SECONDS" -lt "$deadline" ] || die "the $backend backend did not end"
    [ -n "$cpu" ] || sleep 0.01
  done
  run_seconds=$(seconds "$t0" "$t1")
  # The second line of bash's times, "0m1.234s 0m0.567s": user and sys of the
  # backend.
  cpu_seconds=$(tr 'ms' '  ' <"$cpu" | awk 'NR == 2 { printf "%.3f", $1 * 60 + $2 + $3 * 60 + $4 }')
  cmp -s "$file" "$stored" || die "$queue: the stored job differs from the source"
  rm -f "$stored"
}

step "Warm-up"
run ours $((BASE + 1)) "$work/warm.bin"
run peer $((BASE + 2)) "$work/warm.bin"

step "P2: lp of one file to each queue, $ROUNDS rounds (alternating order)"
ours_rates=()
peer_rates=()
ours_cpu=()
peer_cpu=()
mb=$(awk -v n="$BYTES" 'BEGIN { printf "%.3f", n / 1000000 }')
for round in $(seq "$ROUNDS"); do
  order="ours peer"
  [ $((round % 2)) -eq 0 ] && order="peer ours"
  for queue in $order; do
    port=$((BASE + 1))
    [ "$queue" = peer ] && port=$((BASE + 2))
    run "$queue" "$port" "$work/job.bin"
    rate=$(awk -v m="$mb" -v s="$run_seconds" 'BEGIN { printf "%.2f", m / s }')
    per_mb=$(awk -v c="$cpu_seconds" -v m="$mb" 'BEGIN { printf "%.5f", c / m }')
    printf '  round %d %-4s %8s s %7s MB/s   backend CPU %7s s, %s s/MB\n' \
      "$round" "$queue" "$run_seconds" "$rate" "$cpu_seconds" "$per_mb"
    if [ "$queue" = ours ]; then
      ours_rates+=("$rate")
      ours_cpu+=("$per_mb")
    else
      peer_rates+=("$rate")
      peer_cpu+=("$per_mb")
    fi
  done
done

o=$(median "${ours_rates[@]}")
p=$(median "${peer_rates[@]}")
oc=$(median "${ours_cpu[@]}")
pc=$(median "${peer_cpu[@]}")
step "Results (medians)"
awk -v o="$o" -v p="$p" -v oc="$oc" -v pc="$pc" 'BEGIN {
  printf "P2 throughput: quillon %s MB/s, socket %s MB/s, ratio %.3f (target >= 0.98)\n", o, p, o / p
  if (pc > 0) printf "P2 backend CPU per MB: quillon %s s, socket %s s, ratio %.2f\n", oc, pc, oc / pc
  else printf "P2 backend CPU per MB: quillon %s s, socket %s s (too small to divide)\n", oc, pc
}'
