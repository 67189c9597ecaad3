#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# roadelle-radio as a user meets it: on a private X display (Xvfb), with kelvo-tuner-sim on a
# private virtual bus. The radio opens by itself; a second copy shows only its message (in the
# locale's language) and exits with 0; a stop signal closes the window properly, so the tuner keeps
# its station.
# Usage: radio_window_e2e.sh SIM RADIO X11_SHOT VERSION
set -uo pipefail
sim="$1"
radio="$2"
shot="$3"
version="$4"
# shellcheck source=scripts/x11_lib.sh
source "$(dirname "$0")/../../scripts/x11_lib.sh"
work="$(mktemp -d)"
chmod 700 "$work"
export KELVO_TUNER_BUS="$work/bus" XDG_RUNTIME_DIR="$work" KELVO_NO_AUDIO=1 LANG=C.UTF-8
# A locale without a translation: the window speaks Russian.
unset LANGUAGE LC_ALL LC_MESSAGES
unset DBUS_SYSTEM_BUS_ADDRESS
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}" ${KV_XVFB_PID:+"$KV_XVFB_PID"}; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    print_outputs_if_failed "$work"/{first,second,third,sim}.out "$work/xvfb.log"
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/support/e2e_check.sh
source "$(dirname "$0")/../support/e2e_check.sh"
sim_status() { "$sim" --bus "$KELVO_TUNER_BUS" --send status; }

mkdir -p "$KELVO_TUNER_BUS"
# Usage and version, without a display: the window takes no other arguments.
check_help_and_version roadelle-radio "$radio" "$version"
kv_start_xvfb "$work" || exit 1
"$sim" --bus "$KELVO_TUNER_BUS" --flash "$work/flash" --time-scale 4 --label e2e >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for_sim "$KELVO_TUNER_BUS/e2e.8d88-0055.sock" "$work/sim.out"

"$radio" >"$work/first.out" 2>&1 &
first=$!
pids+=("$first")
main_window=$(kv_wait_window "^Roadelle Radio v1.13$")
check "the window is shown" "yes" "${main_window:+yes}"
# The radio opens by itself, half a second after the start.
for _ in $(seq 50); do sim_status | grep -q 'client=1' && break; sleep 0.1; done
check "the radio opened" "client=1" "$(sim_status | grep -o 'client=1')"

# A second copy: its message box and nothing else, then 0 once the message is answered. The box's
# caption is in the language of the copy's locale: the variables given after the caption, on top of
# the script's.
second_copy() {
    local caption="$1" second box="" _
    env "${@:2}" "$radio" >"$work/second.out" 2>&1 &
    second=$!
    pids+=("$second")
    for _ in $(seq 100); do
        box=$(xdotool search --onlyvisible --pid "$second" 2>/dev/null | head -n 1) && [ -n "$box" ] && break
        sleep 0.1
    done
    check "the second copy ($caption) shows a window" "yes" "${box:+yes}"
    check "which is the message" "_NET_WM_NAME(UTF8_STRING) = \"$caption\"" "$(xprop -id "$box" _NET_WM_NAME 2>/dev/null)"
    check "no second main window" "1" "$(xdotool search --onlyvisible --name '^Roadelle Radio v1.13$' | wc -l)"
    check "the message box has ink" "0" "$("$shot" "$box" --ink 0 0 400 60 >/dev/null 2>&1; echo $?)"
    # Answer the message: focus it and press Enter, again until the copy has gone (at most 10 s).
    for _ in $(seq 50); do
        kill -0 "$second" 2>/dev/null || break
        xdotool windowfocus "$box" key Return 2>/dev/null
        sleep 0.2
    done
    if kill -0 "$second" 2>/dev/null; then
        check "the second copy ends once its message is answered" "ended" "still running"
        kill "$second"
    fi
    wait "$second"
    check "second copy exit code" 0 $?
}
second_copy "Ошибка!"
second_copy "Fehler!" LANGUAGE=de
second_copy "Error!" LC_ALL=en_US.UTF-8
check "the first copy still runs" "yes" "$(kill -0 "$first" 2>/dev/null && echo yes)"
check "and keeps the tuner" "client=1" "$(sim_status | grep -o 'client=1')"

# A stop signal runs the closing sequence: the radio is closed and the tuner stores its station
# (the flash file is written only then).
kill -TERM "$first"
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then
    check "SIGTERM ends the window" "ended" "still running"
    kill -KILL "$first"
fi
wait "$first"
check "exit code on SIGTERM" 0 $?
check "the tuner is released" "client=0" "$(sim_status | grep -o 'client=0')"
check "the tuner stored its station" "8790" "$(cat "$work/flash" 2>/dev/null)"
check "antenna off" "antenna=0" "$(sim_status | grep -o 'antenna=0')"

# The X server goes away under the running window, without a signal first: the closing sequence
# runs all the same (tuner closed, station stored, settings written), and the program ends with a
# non-zero code.
# The settings live beside the program here (its folder is writable).
settings="$(dirname "$radio")/config.ini"
rm -f "$work/flash"
touch "$work/before-x-loss"
sleep 0.01
"$radio" >"$work/third.out" 2>&1 &
third=$!
pids+=("$third")
for _ in $(seq 50); do sim_status | grep -q 'client=1' && break; sleep 0.1; done
check "the radio opened again" "client=1" "$(sim_status | grep -o 'client=1')"
kill -KILL "$KV_XVFB_PID"
wait "$KV_XVFB_PID" 2>/dev/null
KV_XVFB_PID=""
for _ in $(seq 100); do kill -0 "$third" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$third" 2>/dev/null; then
    check "losing the X server ends the window" "ended" "still running"
    kill -KILL "$third"
fi
wait "$third"
code=$?
check "exit code without an X server is not 0" "non-zero" "$([ "$code" -ne 0 ] && [ "$code" -lt 128 ] && echo non-zero || echo "$code")"
check "the tuner is released without an X server" "client=0" "$(sim_status | grep -o 'client=0')"
check "and switched off" "antenna=0 powered=0" "$(sim_status | grep -o 'antenna=0 powered=0')"
check "and stored its station" "8790" "$(cat "$work/flash" 2>/dev/null)"
check "the settings were written" "yes" "$([ "$settings" -nt "$work/before-x-loss" ] && echo yes)"

check_summary
