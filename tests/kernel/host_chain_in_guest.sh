#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# In the guest (run_in_guest.sh): the host chain on the kernel's own drivers. rrhost drives the
# plug-in, which drives the radio library beside rrhost, whose driver finds the emulated tuner (a
# USB device) on the hidraw node usbhid made: the radio starts, tunes, reads the station's RDS into
# the host's labels and stops, and the tuner keeps the station.
# Usage: host_chain_in_guest.sh SIM RRHOST KELVORR
set -uo pipefail
sim="$1"
rrhost="$2"
kelvorr="$3"
# shellcheck source=tests/kernel/guest_lib.sh
source "$(dirname "$0")/guest_lib.sh"
export KELVO_AUTOMATION_REGISTRY="$work/registry" KELVO_RADIO_AUDIO=silent KELVO_CODE_PAGE=1252 LC_ALL=C
mkdir -p "$work/cache" "$work/config"
"$rrhost" --register "$kelvorr" >/dev/null 2>"$work/register.err"
check "the plug-in is registered" 0 "$?"

start_usb_tuner --time-scale 10
"$rrhost" --cache "$work/cache" --config "$work/config" --log "$work/host.log" --var RadioDebug=-1 \
    >"$work/host.out" 2>"$work/host.err" <<'EOF'
StartRadio
SetActive -1
IsActive
Tune 9030
:sleep 2500
Freq
ReturnLabel "rdsname" ""
ReturnLabel "RDSText" ""
Check
SetActive 0
StopRadio
EOF
check "rrhost ends with 0" 0 "$?"
check "started, tuned, read the RDS and stopped" "StartRadio() = Empty
SetActive(-1) = Empty
IsActive() = True
Tune(9030) = Empty
Freq() = 9030
ReturnLabel(\"rdsname\", \"\") = \"KELVO FM\"
ReturnLabel(\"RDSText\", \"\") = \"Kelvo FM: the sound of the city\"
Check() = True
SetActive(0) = Empty
StopRadio() = Empty" "$(cat "$work/host.out")"
check "the plug-in's log" "Kelvo---> StartRadio
Kelvo---> Radio set Active
Kelvo---> Radio set Inactive" "$(cat "$work/host.log")"
check "the tuner keeps the station" 9030 "$(cat "$work/flash")"
# Reached over USB: the bus holds no report socket the driver could have used instead.
check "the bus holds the control socket alone" usb.ctl "$(ls "$KELVO_TUNER_BUS")"
check "and the tuner took the reports" yes \
    "$(grep -q ' reports=[1-9][0-9]* ' <<<"$(sim_send status)" && echo yes)"
check "the preset store has it" "9030|0|0" "$(tr -d '\r' <"$work/cache/Radio.ini")"
check_summary
