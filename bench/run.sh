#!/usr/bin/env bash
# Benchmarks of the print path, each against a plain peer in the same run,
# reported as ratios:
#   P1  throughput of `qspool print` through libbrevik.so into a simulated
#       unit, against a bare loop of blocking 512-byte sends into the same
#       unit (and, for information, a plain 8 KiB copy);
#   P3  CPU time qspool spends on a job to a unit that reads 1 MB/s, and
#       what that unit (unitsim) spends waiting for its rate;
#   P6  20 jobs at once through one `qspool print`, against 20 bare send
#       loops run side by side.
# Everything runs on 127.0.0.1 in a temporary stand-in machine that is
# removed on exit, with every unitsim stopped.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build
bin=$build/bin

P1_BYTES=$((100 * 1024 * 1024))
P1_ROUNDS=${BENCH_ROUNDS:-3}   # large jobs of each sender, alternating
P3_BYTES=8000000
P3_RATE=1000000
P6_JOBS=20
P6_BYTES=$((1024 * 1024))
RUN_TIMEOUT=120   # seconds for one measured run
JOB_TIMEOUT=60    # seconds for a job file to be complete after its sender ended

work=$(mktemp -d /tmp/quillon-bench-XXXXXX)
unit_pids=()
# alive PID: whether our child PID runs (an ended child not yet waited for
# is a zombie, which kill -0 still finds).
alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
# stop_unit PID: SIGTERM, then SIGKILL if it is still there after 5 s.
stop_unit() {
  local pid=$1
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    alive "$pid" || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  local pid
  for pid in "${unit_pids[@]}"; do stop_unit "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target qspool unitsim brevik qmachine qreg bench_send_loop bench_registry bench_gateway >"$work/build.log" 2>&1 || {
  cat "$work/build.log"
  exit 1
}

unset QUILLON_TRACE   # measure the default set-up: trace lines dropped
export QUILLON_ROOT=$work/machine

die() {
  echo "bench: $*" >&2
  exit 1
}

# start_unit NAME PORTS [UNITSIM OPTIONS...]: starts one unitsim with one unit
# of PORTS printer ports on a free random base port; sets unit_base.
unit_base=0
start_unit() {
  local name=$1 ports=$2
  shift 2
  local pid ready=$work/$name.ready
  for _ in 1 2 3 4 5; do
    unit_base=$((20000 + RANDOM % 20000))
    rm -f "$ready"
    "$bin/unitsim" --jobs "$work/$name-jobs" --unit "127.0.0.1:$unit_base:$ports" --ready-file "$ready" -q "$@" &
    pid=$!
    unit_pids+=("$pid")
    for _ in $(seq 50); do
      [ -s "$ready" ] && return 0
      alive "$pid" || break
      sleep 0.1
    done
    stop_unit "$pid"
    unset 'unit_pids[-1]'
  done
  die "unitsim ($name) could not start"
}

# wait_job DIR PORT: waits until the connection to PORT is stored complete;
# sets job_path.
job_path=""
wait_job() {
  local dir=$1 port=$2 deadline=$((SECONDS + JOB_TIMEOUT)) found
  while :; do
    for found in "$dir"/127.0.0.1-"$port"-*.job; do
      if [ -e "$found" ]; then
        job_path=$found
        return 0
      fi
    done
    [ "$SECONDS" -lt "$deadline" ] || die "no complete job for port $port after ${JOB_TIMEOUT} s: $(ls "$dir")"
    sleep 0.002
  done
}

# seconds T0 T1: the difference of two EPOCHREALTIME readings.
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
mib_per_s() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / 1048576 / s }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

step() { printf '== %s\n' "$*"; }

step "Stand-in machine in $QUILLON_ROOT"
system=$("$bin/qmachine" path system)
cp "$build/lib/libbrevik.so" "$system/"
# The printer list where an installation puts it.
config_folder='C:\Program Files\IP-QLX'
config=$("$bin/qmachine" host "$config_folder")
mkdir -p "$config"

# The P1 runs in order. Each large job goes to its own port of unit "fast";
# port 1 takes the small jobs one after another: the warm-up, and per round
# a 512-byte job of each sender, which shows a job's fixed cost.
plan_kind=(qspool)
plan_file=(warm)
plan_round=(0)
plan_port=(1)
p1_ports=1
orders=("qspool loop512 copy8k" "loop512 copy8k qspool" "copy8k qspool loop512")
for round in $(seq "$P1_ROUNDS"); do
  for kind in ${orders[$(((round - 1) % 3))]}; do
    p1_ports=$((p1_ports + 1))
    plan_kind+=("$kind")
    plan_file+=(p1)
    plan_round+=("$round")
    plan_port+=("$p1_ports")
  done
  plan_kind+=(qspool loop512)
  plan_file+=(tiny tiny)
  plan_round+=("$round" "$round")
  plan_port+=(1 1)
done
start_unit fast "$p1_ports"
fast_base=$unit_base
# Unit "slow": reads 1 MB/s; port 1 for qspool, port 2 for the peer.
start_unit slow 2 --read-rate "$P3_RATE"
slow_base=$unit_base
slow_pid=${unit_pids[-1]}
# Unit "many": ports 1..20 take qspool's concurrent jobs, 21..40 the peers'.
start_unit many $((2 * P6_JOBS))
many_base=$unit_base

# The list file holds only the ports qspool prints to: the monitor's work
# when a job starts grows with the list.
qspool_ports=()
for i in "${!plan_kind[@]}"; do
  [ "${plan_kind[$i]}" = qspool ] || continue
  case " ${qspool_ports[*]} " in *" ${plan_port[$i]} "*) ;; *) qspool_ports+=("${plan_port[$i]}") ;; esac
done
# The list file's fields start with a literal "$".
# shellcheck disable=SC2016
{
  printf '1.0\r\n'
  for k in "${qspool_ports[@]}"; do
    printf 'Run-%d $127.0.0.1 $%d $Bench port %d $S## \r\n' "$k" $((fast_base + k)) "$k"
  done
  printf 'Slow-1 $127.0.0.1 $%d $Slow port $S## \r\n' $((slow_base + 1))
  for k in $(seq "$P6_JOBS"); do
    printf 'Many-%d $127.0.0.1 $%d $Concurrent port %d $S## \r\n' "$k" $((many_base + k)) "$k"
  done
} >"$config/qlxconf.ini"
"$bin/qreg" write 'SOFTWARE\DEZ_ID\IP-QLX\2.60' 'Configuration File Directory' "$config_folder" >/dev/null
"$bin/qspool" monitor add IP-QLX "Windows NT x86" libbrevik.so >/dev/null
for k in "${qspool_ports[@]}"; do
  "$bin/qspool" printer add "Bench-$k" "Run-$k" >/dev/null
done
"$bin/qspool" printer add Slow Slow-1 >/dev/null
for k in $(seq "$P6_JOBS"); do
  "$bin/qspool" printer add "Many-$k" "Many-$k" >/dev/null
done
echo "fast unit on ports $((fast_base + 1))..$((fast_base + p1_ports)), slow unit ($P3_RATE B/s) on ports $((slow_base + 1))..$((slow_base + 2))"
echo "list file: ${#qspool_ports[@]} + 1 printers"

step "Source files"
head -c "$P1_BYTES" /dev/urandom >"$work/p1.bin"
head -c "$P3_BYTES" /dev/urandom >"$work/p3.bin"
head -c $((4 * 1024 * 1024)) /dev/urandom >"$work/warm.bin"
head -c 512 /dev/urandom >"$work/tiny.bin"
head -c "$P6_BYTES" /dev/urandom >"$work/p6.bin"
echo "P1 job $P1_BYTES bytes, P3 job $P3_BYTES bytes"

# run_p1 KIND K FILE: one run on fast port K; sets run_seconds
# (process start to the job stored complete) and wire_seconds (the job
# file's birth, when unitsim accepted the connection, to its last write, as
# the file system stamps them) and checks the stored bytes.
run_seconds=0
wire_seconds=0
run_p1() {
  local kind=$1 k=$2 file=$3 port=$((fast_base + $2)) t0 t1 status=0
  t0=$EPOCHREALTIME
  case $kind in
    qspool) timeout "$RUN_TIMEOUT" "$bin/qspool" print "Bench-$k" "$file" >"$work/run.out" 2>"$work/run.err" || status=$? ;;
    loop512) timeout "$RUN_TIMEOUT" "$bin/bench_send_loop" "$port" "$file" >"$work/run.out" 2>"$work/run.err" || status=$? ;;
    copy8k) timeout "$RUN_TIMEOUT" "$bin/bench_send_loop" --chunk 8192 "$port" "$file" >"$work/run.out" 2>"$work/run.err" || status=$? ;;
  esac
  [ "$status" -eq 0 ] || die "$kind run on port $port failed ($status): $(cat "$work/run.out" "$work/run.err")"
  wait_job "$work/fast-jobs" "$port"
  t1=$EPOCHREALTIME
  run_seconds=$(seconds "$t0" "$t1")
  # A file system without birth times gives 0: no figure then.
  wire_seconds=$(stat -c '%.9W %.9Y' "$job_path" | awk '$1 > 0 { printf "%.6f", $2 - $1 }')
  cmp -s "$file" "$job_path" || die "$kind run on port $port: the stored job differs from the source"
  rm -f "$job_path"
}

step "P1: throughput into a unit, $P1_ROUNDS rounds (alternating order)"
q_rates=()
l_rates=()
c_rates=()
q_wire=()
l_wire=()
q_tiny=()
l_tiny=()
for i in "${!plan_kind[@]}"; do
  kind=${plan_kind[$i]}
  file=${plan_file[$i]}
  round=${plan_round[$i]}
  run_p1 "$kind" "${plan_port[$i]}" "$work/$file.bin"
  case $file in
    warm) continue ;;
    tiny)
      case $kind in
        qspool) q_tiny+=("$run_seconds") ;;
        loop512) l_tiny+=("$run_seconds") ;;
      esac
      printf '  round %d %-8s 512 bytes %8s s\n' "$round" "$kind" "$run_seconds"
      continue
      ;;
  esac
  rate=$(mib_per_s "$P1_BYTES" "$run_seconds")
  wire_rate=n/a
  [ -n "$wire_seconds" ] && wire_rate=$(mib_per_s "$P1_BYTES" "$wire_seconds")
  printf '  round %d %-8s %8s s %8s MiB/s   on the wire %8s s %8s MiB/s\n' \
    "$round" "$kind" "$run_seconds" "$rate" "$wire_seconds" "$wire_rate"
  case $kind in
    qspool)
      q_rates+=("$rate")
      [ -n "$wire_seconds" ] && q_wire+=("$wire_rate")
      ;;
    loop512)
      l_rates+=("$rate")
      [ -n "$wire_seconds" ] && l_wire+=("$wire_rate")
      ;;
    copy8k) c_rates+=("$rate") ;;
  esac
done
q=$(median "${q_rates[@]}")
l=$(median "${l_rates[@]}")
c=$(median "${c_rates[@]}")
qw=n/a
lw=n/a
if [ ${#q_wire[@]} -gt 0 ] && [ ${#l_wire[@]} -gt 0 ]; then
  qw=$(median "${q_wire[@]}")
  lw=$(median "${l_wire[@]}")
fi
qt=$(median "${q_tiny[@]}")
lt=$(median "${l_tiny[@]}")

# cpu_run FILE JOBS PORT COMMAND...: runs COMMAND, which sends FILE to PORT;
# sets cpu_seconds (its user+sys), run_seconds (its run) and stored_seconds
# (start to the job stored complete in JOBS), checks the stored bytes and
# removes them.
cpu_seconds=0
stored_seconds=0
cpu_run() {
  local file=$1 jobs=$2 port=$3 t0 t1 t2 line
  shift 3
  t0=$EPOCHREALTIME
  # `times` in the subshell gives the CPU time of its waited-for children:
  # timeout and the command it runs.
  line=$(
    status=0
    timeout "$RUN_TIMEOUT" "$@" >"$work/cpu.out" 2>"$work/cpu.err" || status=$?
    echo "$status" >"$work/cpu.status"
    # Not in a pipeline: a pipeline's subshell has no children of its own.
    times >"$work/cpu.times"
    tail -n 1 "$work/cpu.times"
  )
  t1=$EPOCHREALTIME
  [ "$(cat "$work/cpu.status")" -eq 0 ] || die "$* failed: $(cat "$work/cpu.out" "$work/cpu.err")"
  wait_job "$jobs" "$port"
  t2=$EPOCHREALTIME
  cmp -s "$file" "$job_path" || die "$*: the stored job differs from the source"
  rm -f "$job_path"
  # "0m0.062s 0m0.117s": user and system time of the children.
  cpu_seconds=$(awk '{ t = 0
                       for (i = 1; i <= NF; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
                       printf "%.3f", t }' <<<"$line")
  run_seconds=$(seconds "$t0" "$t1")
  stored_seconds=$(seconds "$t0" "$t2")
}
# process_cpu PID: the user+sys seconds a running process has used so far.
process_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / hz }' "/proc/$1/stat"
}
percent() { awk -v c="$1" -v w="$2" 'BEGIN { printf "%.2f", 100 * c / w }'; }

step "P3: CPU time of a job to a unit reading $P3_RATE B/s"
# The fixed cost of a job first: 512 bytes to the fast unit, three times.
tiny_cpu=()
for _ in $(seq 3); do
  cpu_run "$work/tiny.bin" "$work/fast-jobs" $((fast_base + 1)) "$bin/qspool" print Bench-1 "$work/tiny.bin"
  tiny_cpu+=("$cpu_seconds")
done
tc=$(median "${tiny_cpu[@]}")
echo "  qspool, 512-byte job: user+sys ${tiny_cpu[*]} s (median $tc s)"
unit_cpu_before=$(process_cpu "$slow_pid")
cpu_run "$work/p3.bin" "$work/slow-jobs" $((slow_base + 1)) "$bin/qspool" print Slow "$work/p3.bin"
unit_cpu=$(awk -v a="$unit_cpu_before" -v b="$(process_cpu "$slow_pid")" 'BEGIN { printf "%.3f", b - a }')
cpu=$cpu_seconds
wall=$run_seconds
stored=$stored_seconds
echo "  qspool, $P3_BYTES-byte job: user+sys $cpu s; ran $wall s; job stored complete after $stored s"
# The peer: the bare 512-byte send loop into the same kind of unit.
cpu_run "$work/p3.bin" "$work/slow-jobs" $((slow_base + 2)) "$bin/bench_send_loop" $((slow_base + 2)) "$work/p3.bin"
peer_cpu=$cpu_seconds
peer_wall=$run_seconds
echo "  512-byte send loop, $P3_BYTES-byte job: user+sys $peer_cpu s; ran $peer_wall s; job stored complete after $stored_seconds s"

# run_p6 KIND: the 20 jobs of one sender, from its start until every job is
# stored complete; sets run_seconds and checks every stored job.
run_p6() {
  local kind=$1 t0 t1 k args=() pids=() status=0
  t0=$EPOCHREALTIME
  case $kind in
    qspool)
      for k in $(seq "$P6_JOBS"); do args+=("Many-$k" "$work/p6.bin"); done
      timeout "$RUN_TIMEOUT" "$bin/qspool" print "${args[@]}" >"$work/p6.out" 2>&1 || status=$?
      ;;
    loops)
      for k in $(seq "$P6_JOBS"); do
        timeout "$RUN_TIMEOUT" "$bin/bench_send_loop" $((many_base + P6_JOBS + k)) "$work/p6.bin" >/dev/null 2>&1 &
        pids+=("$!")
      done
      for k in "${pids[@]}"; do wait "$k" || status=$?; done
      ;;
  esac
  [ "$status" -eq 0 ] || die "P6 $kind failed ($status): $(cat "$work/p6.out" 2>/dev/null)"
  for k in $(seq "$P6_JOBS"); do
    local port=$((many_base + k))
    [ "$kind" = loops ] && port=$((many_base + P6_JOBS + k))
    wait_job "$work/many-jobs" "$port"
    cmp -s "$work/p6.bin" "$job_path" || die "P6 $kind: a stored job differs from the source"
    rm -f "$job_path"
  done
  t1=$EPOCHREALTIME
  run_seconds=$(seconds "$t0" "$t1")
}

step "P6: $P6_JOBS jobs of $P6_BYTES bytes at once, $P1_ROUNDS rounds"
q_many=()
l_many=()
for round in $(seq "$P1_ROUNDS"); do
  for kind in qspool loops; do
    run_p6 "$kind"
    printf '  round %d %-7s %8s s\n' "$round" "$kind" "$run_seconds"
    case $kind in
      qspool) q_many+=("$run_seconds") ;;
      loops) l_many+=("$run_seconds") ;;
    esac
  done
done
qm=$(median "${q_many[@]}")
lm=$(median "${l_many[@]}")

step "The registry (machine folder in /tmp)"
"$bin/bench_registry" "$build/lib/libbrevik.so" 2>&1 | grep -v '^kiv_get_registry_string' | tee "$work/registry.out"
QUILLON_BIN=$bin "$bin/bench_gateway" | tee "$work/gateway.out"

step "Results"
printf 'P1 qspool+brevik: %s MiB/s; 512-byte send loop: %s MiB/s; ratio X/Y = %s (target >= 0.95)\n' \
  "$q" "$l" "$(awk -v a="$q" -v b="$l" 'BEGIN { printf "%.3f", a / b }')"
printf 'P1 on the wire (unitsim accept to last byte): qspool+brevik %s MiB/s; 512-byte send loop %s MiB/s; ratio %s\n' \
  "$qw" "$lw" "$(awk -v a="$qw" -v b="$lw" 'BEGIN { if (b + 0 > 0) printf "%.3f", a / b; else printf "n/a" }')"
printf 'P1 fixed cost of a 512-byte job: qspool+brevik %s s; 512-byte send loop %s s\n' "$qt" "$lt"
printf 'P1 8 KiB copy: %s MiB/s; ratio qspool+brevik / 8 KiB copy = %s (for information)\n' \
  "$c" "$(awk -v a="$q" -v b="$c" 'BEGIN { printf "%.3f", a / b }')"
printf 'P3 CPU: %s s over %s s wall = %s%% of a core (target <= 2%%)\n' "$cpu" "$wall" "$(percent "$cpu" "$wall")"
printf 'P3 CPU over the job until stored complete: %s s over %s s = %s%%\n' "$cpu" "$stored" "$(percent "$cpu" "$stored")"
steady=$(awk -v a="$cpu" -v b="$tc" 'BEGIN { d = a - b; printf "%.3f", d < 0 ? 0 : d }')
printf 'P3 slow unit (unitsim reading %s B/s) CPU until the job is stored: %s s over %s s = %s%% of a core (target <= 25%%)\n' \
  "$P3_RATE" "$unit_cpu" "$stored" "$(percent "$unit_cpu" "$stored")"
printf 'P3 512-byte send loop CPU: %s s over %s s wall = %s%%\n' "$peer_cpu" "$peer_wall" "$(percent "$peer_cpu" "$peer_wall")"
sed 's/^/Registry /' "$work/registry.out"
printf 'P6 %d jobs at once: qspool %s s; %d bare send loops side by side %s s; ratio %s (target <= 1.1)\n' \
  "$P6_JOBS" "$qm" "$P6_JOBS" "$lm" "$(awk -v a="$qm" -v b="$lm" 'BEGIN { printf "%.3f", a / b }')"
printf 'P3 CPU without the fixed cost of a job (%s s): %s s over %s s wall = %s%%\n' \
  "$tc" "$steady" "$wall" "$(percent "$steady" "$wall")"
sed 's/^/Gateway /' "$work/gateway.out"
