#!/usr/bin/env bash
# The demo: the product installed into a fresh stand-in machine, a printer on
# one of the monitor's ports, a simulated unit on loopback, a sample job that
# travels from the spooler through libbrevik.so over TCP into the unit, byte
# for byte, and the product removed again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ensure_packages
build_tree build -- qmachine qreg qspool unitsim qinstall discover
bin=$QUILLON_TOP/build/bin

work=$(mktemp -d /tmp/quillon-demo-XXXXXX)
unit_pid=""
lan=""
lan_unit_pid=""
cleanup() {
  [ -n "$unit_pid" ] && kill "$unit_pid" 2>/dev/null && wait "$unit_pid" 2>/dev/null
  [ -n "$lan_unit_pid" ] && kill "$lan_unit_pid" 2>/dev/null && wait "$lan_unit_pid" 2>/dev/null
  [ -n "$lan" ] && bash "$QUILLON_TOP/tools/lan/lan.sh" down "$lan" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
export QUILLON_ROOT=$work/machine
step() { printf '\n== %s\n' "$*"; }

step "Install the product into a new stand-in machine in $QUILLON_ROOT"
# Korrin -install would search the network for units: the demo keeps to
# loopback and writes the printer list itself below.
"$bin/qinstall" --no-printer-list
app_paths='SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\IP-QLX'
# The machine's programs see drive paths (C: is the machine's drive);
# qmachine tells where one is on the host.
install_folder=$("$bin/qreg" read "$app_paths" Path)
installed=$("$bin/qmachine" host "$install_folder")
echo "installed in $install_folder, on the host $installed"
"$bin/qspool" monitor list

step "A simulated unit on 127.0.0.1"
for attempt in 1 2 3 4 5; do
  base=$((20000 + RANDOM % 20000))
  rm -f "$work/ready"
  "$bin/unitsim" --jobs "$work/jobs" --unit "127.0.0.1:$base:2" --ready-file "$work/ready" -q &
  unit_pid=$!
  for _ in $(seq 50); do [ -s "$work/ready" ] && break; kill -0 "$unit_pid" 2>/dev/null || break; sleep 0.1; done
  [ -s "$work/ready" ] && break
  wait "$unit_pid" 2>/dev/null || true
  unit_pid=""
done
[ -n "$unit_pid" ] || { echo "unitsim could not start"; exit 1; }
echo "unit listening, printer ports $((base + 1)) and $((base + 2))"

step "The printer list file, as the configuration program writes it"
folder=$work/config
mkdir -p "$folder"
printf '1.0\r\nLab-1 $127.0.0.1 $%d $Parallel Port 1 $S## \r\nLab-2 $127.0.0.1 $%d $Parallel Port 2 $### \r\n' \
  $((base + 1)) $((base + 2)) > "$folder/qlxconf.ini"
cat "$folder/qlxconf.ini" | tr -d '\r'
"$bin/qreg" write 'SOFTWARE\DEZ_ID\IP-QLX\2.60' 'Configuration File Directory' "$folder"

step "The monitor's ports (Lab-2 is not selected)"
"$bin/qspool" ports IP-QLX 2

step "Add a printer on port Lab-1"
"$bin/qspool" printer add "Lab printer" Lab-1
"$bin/qspool" printer list

step "Print a sample file of 8 MiB"
head -c 8388608 /dev/urandom > "$work/sample.bin"
QUILLON_TRACE=$work/trace.log "$bin/qspool" print "Lab printer" "$work/sample.bin"

step "The monitor's notable trace lines of the job (level 1, first and last few)"
grep -F 'brevik[1]' "$work/trace.log" | sed -n '1,4p'
echo "..."
grep -F 'brevik[1]' "$work/trace.log" | tail -n 3

step "What the unit received"
for _ in $(seq 50); do compgen -G "$work/jobs/*.job" >/dev/null && break; sleep 0.1; done
job=$(ls "$work"/jobs/*.job)
ls -l "$job"
sha256sum "$work/sample.bin" "$job" | sed "s|$work/||"
cmp "$work/sample.bin" "$job" && echo "The job arrived whole, byte for byte."

step "discover on a private LAN: an IP unit and an IPX-only unit, headless Chromium as the browser"
if [ "$(id -u)" -ne 0 ]; then
  echo "(skipped: the private LAN of network namespaces needs root; run the demo as root to see discover)"
else
  lan=demo$((RANDOM % 100000))
  lan_sh() { bash "$QUILLON_TOP/tools/lan/lan.sh" "$@"; }
  lan_sh up "$lan" --units-a 2 --owner $$ >/dev/null
  printf '%s\n' \
    'unit address=10.231.1.100 mac=02-7E-C1-00-00-08 base=10000 ports=1 name=Alpha description="Print Server"' \
    'unit address=10.231.1.101 protocols=ipx name=LabX tlm-socket=0x4001 http-socket=0x4002' > "$work/lan-units"
  lan_sh exec "$lan" ua "$bin/unitsim" -q --jobs "$work/lan-jobs" --units-file "$work/lan-units" \
    --ready-file "$work/lan-ready" &
  lan_unit_pid=$!
  for _ in $(seq 100); do [ -s "$work/lan-ready" ] && break; sleep 0.1; done
  # The workstation's name resolves to its LAN address; the browser is a
  # script that drives headless Chromium: the list page as Chromium builds
  # it, the IPX unit's page through the gateway, and then it closes.
  "$bin/qreg" write 'SYSTEM\Stand-in Machine' 'Host Name' 10.231.1.10
  # discover prints its diagnostic lines to standard output, which no one
  # is meant to read; the browser writes to the demo's output as descriptor 3.
  cat > "$work/browser.sh" <<'SCRIPT'
#!/bin/sh
exec >&3
profile=$(mktemp -d)
dom() {
  chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" --dump-dom "$1" 2>/dev/null |
    sed 's/^/   /'
}
echo "-- headless Chromium opens $1:"
dom "file://$1"
link=$(grep -o 'http://[^"]*LabX-HTML/' "$1" | head -n 1)
echo "-- it follows $link:"
dom "$link"
echo "-- the browser closes"
rm -rf "$profile"
SCRIPT
  "$bin/qreg" write 'SOFTWARE\Classes\.htm' '' demopage
  "$bin/qreg" write 'SOFTWARE\Classes\demopage\Shell\Open\command' '' "/bin/sh $work/browser.sh \"%1\""
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
    bash "$QUILLON_TOP/tools/lan/lan.sh" exec "$lan" ws "$installed/discover" 3>&1 >/dev/null
  echo "discover ended with exit code $? when the browser closed"
  set -e
  ls "$QUILLON_ROOT/C/kav-disc.htm" 2>/dev/null || echo "the list page and the help page are gone with it"
  kill "$lan_unit_pid" 2>/dev/null; wait "$lan_unit_pid" 2>/dev/null || true
  lan_unit_pid=""
  lan_sh down "$lan" >/dev/null; lan=""
fi

# Korrin's message boxes go to the console when it has no display. The
# installed Korrin finds its libraries in the machine's system folder.
korrin_uninstall() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH "$installed/Korrin" -Uninstall
}

step "Korrin -Uninstall refuses while a Windows printer uses one of the product's ports"
korrin_uninstall
"$bin/qspool" monitor list

step "Delete the printer; Korrin -Uninstall removes the monitor and starts the uninstall utility"
"$bin/qspool" printer delete "Lab printer"
korrin_uninstall
for _ in $(seq 100); do [ -e "$installed" ] || break; sleep 0.1; done
"$bin/qspool" monitor list
[ -e "$installed" ] && { echo "$installed is still there"; exit 1; }
echo "$installed and the monitor library are gone: the product is removed."
