# SPDX-License-Identifier: MIT
# The window's desktop end-to-end scripts' common ground: a private work folder holding a copy of
# the program (which keeps its settings beside itself), the private environment (virtual bus,
# runtime folder, no sound, Qt offscreen, no system bus), the processes started and their cleanup
# at exit, playerctl on the player, and a private session bus. Source it after setting
# `radio_built` to the program's path; do not run it.
# shellcheck shell=bash

work="$(mktemp -d)"
chmod 700 "$work"
# shellcheck disable=SC2154 # set by the script that sources this file
cp "$radio_built" "$work/roadelle-radio"
# shellcheck disable=SC2034 # used by the scripts that source this file
radio="$work/roadelle-radio"
export KELVO_TUNER_BUS="$work/bus" XDG_RUNTIME_DIR="$work" KELVO_NO_AUDIO=1 LANG=C.UTF-8
export QT_QPA_PLATFORM=offscreen DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
unset DISPLAY WAYLAND_DISPLAY XDG_SESSION_TYPE
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    print_outputs_if_failed "$work"/{radio,sim,bus}.out
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/support/e2e_check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_check.sh"

player() { playerctl -p roadelle_radio "$@" 2>/dev/null; }

# Waits up to SECONDS for COMMAND... to print EXPECTED; prints what it printed last.
wait_for() { # SECONDS EXPECTED COMMAND...
    local tries=$(($1 * 10)) want="$2" got=""
    shift 2
    for _ in $(seq "$tries"); do
        got="$("$@")"
        [ "$got" == "$want" ] && break
        sleep 0.1
    done
    printf '%s' "$got"
}

# The session bus: a private daemon that starts no services of its own.
start_session_bus() {
    sed -e "s|@TYPE@|session|" -e "s|@SOCKET@|$work/session_bus|" \
        "$(dirname "${BASH_SOURCE[0]}")/../support/private_bus.conf" >"$work/session.conf"
    dbus-daemon --config-file="$work/session.conf" --nofork --nopidfile >"$work/bus.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -S "$work/session_bus" ] && break; sleep 0.05; done
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session_bus"
}
