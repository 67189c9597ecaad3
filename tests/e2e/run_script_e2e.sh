#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/run as a newcomer meets it, on a built tree (KV_RUN_TREE: nothing is built or
# installed): the window, the host chain on the console and the host chain with its page, each
# ended by Ctrl-C as a terminal sends it (SIGINT to the script's whole process group). The radio
# closes as closing does (the tuner keeps the station), the script removes what it made and
# exits 0, and the next run opens on the station of the last.
# Usage: run_script_e2e.sh BUILD_TREE
set -uo pipefail
tree="$(cd "$1" && pwd)"
run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run"
work="$(mktemp -d)"
chmod 700 "$work"
# shellcheck source=tests/support/e2e_check.sh
source "$(dirname "$0")/../support/e2e_check.sh"
pid=""
cleanup() {
    [ -n "$pid" ] && kill -TERM -- "-$pid" 2>/dev/null
    exec 3>&- 2>/dev/null
    print_outputs_if_failed "$work"/*.out
    rm -rf "$work"
}
trap cleanup EXIT

# A tree of the build's programs, with the window copied: it keeps its settings beside itself,
# here and not in the build.
mkdir -p "$work/tree/app" "$work/runtime" "$work/state" "$work/stub"
chmod 700 "$work/runtime"
for part in sim host plugin; do ln -s "$tree/$part" "$work/tree/$part"; done
cp "$tree/app/roadelle-radio" "$work/tree/app/"
# The browser the page would open: a stand-in that notes the address.
cat >"$work/stub/xdg-open" <<STUB
#!/bin/sh
echo "\$1" >>"$work/opened"
STUB
chmod +x "$work/stub/xdg-open"
export KV_RUN_TREE="$work/tree" KV_RUN_STATE="$work/state" XDG_RUNTIME_DIR="$work/runtime"
# No sound server, no display, no session or system bus: the radio runs silent and off screen.
export PULSE_SERVER="unix:$work/no-sound-server" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS KELVO_TUNER_BUS KELVO_AUTOMATION_REGISTRY
flash="$work/state/last-station.txt"
sim="$tree/sim/kelvo-tuner-sim"

# Starts scripts/run with ARGS as a terminal's shell starts a command: in a process group of its
# own (job control on for the moment), with SIGINT not ignored (as it would be for a background
# command without job control); its input from a pipe on fd 3.
start() { # NAME ARGS...
    local name="$1"
    shift
    rm -f "$work/in"
    mkfifo "$work/in"
    set -m
    "$run" "$@" <"$work/in" >"$work/$name.out" 2>&1 &
    pid=$!
    set +m
    exec 3>"$work/in"
}
# Waits up to 20 s for TEXT in the run's output.
wait_for() { # NAME TEXT
    for _ in $(seq 200); do grep -qF -- "$2" "$work/$1.out" && return 0; sleep 0.1; done
    return 1
}
# The bus folder the run made.
bus() { compgen -G "$work/runtime/kelvo-tuner-bus-run.*" | head -n 1; }
# Ctrl-C as the terminal sends it; the run's exit code.
interrupt() {
    kill -INT -- "-$pid"
    wait "$pid"
    local code=$?
    pid=""
    exec 3>&-
    return "$code"
}
# What the run left: no bus folder, and no emulated tuner serving on it.
check_left_nothing() { # NAME BUS
    check "$1: the bus folder is gone" "" "$(bus)"
    [ -n "$2" ] && check "$1: the emulated tuner has ended" "" "$(pgrep -f -- "--bus $2 " || true)"
}

out=$("$run" --help); code=$?
check "--help exit code" 0 "$code"
check_starts_with "--help on standard output" "Installs what is missing" "$out"

# The window, off screen, on the emulated tuner, which opens on the station it keeps.
echo 10150 >"$flash"
start window
wait_for window "runs: the radio window on the emulated tuner on the bus $work/runtime/kelvo-tuner-bus-run." \
    || echo "FAIL window: no line saying what runs"
check "window: says how to stop it" "1" "$(grep -c 'stop it by closing the window' "$work/window.out")"
window_bus="$(bus)"
for _ in $(seq 200); do
    "$sim" --bus "$window_bus" --send status 2>/dev/null | grep -q 'freq=10150 .*client=1' && break
    sleep 0.1
done
check "window: the radio is open on 101.5" "1" \
    "$("$sim" --bus "$window_bus" --send status | grep -c 'freq=10150 .*client=1')"
rm -f "$flash" # written again only if the closing stores the station
interrupt; code=$?
check "window: Ctrl-C exit code" 0 "$code"
check "window: the station is stored in the tuner" "10150" "$(cat "$flash" 2>/dev/null)"
check_left_nothing window "$window_bus"

# The host chain on the console: the station tuned there is stored by Ctrl-C.
start console host
printf 'StartRadio\nSetActive -1\nTune 9030\n' >&3
wait_for console "Tune(9030) = Empty" || echo "FAIL console: the tune was not answered"
check "console: says what runs" "1" \
    "$(grep -c 'runs: the host chain (rrhost, KelvoRR, libkelvoradio.so) on the emulated tuner' "$work/console.out")"
console_bus="$(bus)"
interrupt; code=$?
check "console: Ctrl-C exit code" 0 "$code"
check "console: the station is stored in the tuner" "9030" "$(cat "$flash" 2>/dev/null)"
check_left_nothing console "$console_bus"

# The host chain with its page, and a display: the page's address is opened in the browser.
DISPLAY=:77 PATH="$work/stub:$PATH" start page host --http 0
wait_for page "the radio screen: http://127.0.0.1:" || echo "FAIL page: no address"
address="$(sed -n 's/^\[run\] the radio screen: //p' "$work/page.out")"
check_starts_with "page: the address has its token" "http://127.0.0.1:" "$address"
case "$address" in *"/#token="?*) ;; *) check "page: a token in the address" "#token=..." "$address" ;; esac
printf 'Tune 9520\n' >&3
wait_for page "Tune(9520) = Empty" || echo "FAIL page: the tune was not answered"
page_bus="$(bus)"
interrupt; code=$?
check "page: Ctrl-C exit code" 0 "$code"
check "page: the browser was asked to open the address" "$address" "$(cat "$work/opened" 2>/dev/null)"
if [ "$(id -u)" -eq 0 ]; then
    check "page: as root, says why the browser may not open" "1" \
        "$(grep -c 'Chromium refuses to run as root without --no-sandbox' "$work/page.out")"
else
    check "page: no word about root" "0" "$(grep -c 'as root' "$work/page.out")"
fi
check "page: the station is stored in the tuner" "9520" "$(cat "$flash" 2>/dev/null)"
check "page: and with the presets" "9520|0|0" "$(head -n 1 "$work/state/run-host/cache/Radio.ini" | tr -d '\r')"
check_left_nothing page "$page_bus"

# The next run opens on the station before.
start again host --http 0
wait_for again "the radio screen: " || echo "FAIL again: no address"
printf 'Freq\n:quit\n' >&3
wait "$pid"; code=$?
pid=""
exec 3>&-
check "again: :quit exit code" 0 "$code"
check "again: opens on the station before" "1" "$(grep -c '^Freq() = 9520$' "$work/again.out")"

check_summary
