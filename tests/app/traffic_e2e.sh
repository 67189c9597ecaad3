#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Traffic announcements of linked stations as they run in use: roadelle-radio and kelvo-tuner-sim
# as processes in real time, the window's own timers and status thread. 94.2 names 103.7, where
# the announcement is played, and 99.9, whose frequency carries another programme (a recording
# with another PI than the one 94.2 names): that one is refused.
# Usage: traffic_e2e.sh SIM RADIO CAPTURES
set -uo pipefail
sim="$1"
radio_built="$2"
captures="$3"
# shellcheck source=tests/app/desktop_e2e_lib.sh
source "$(dirname "$0")/desktop_e2e_lib.sh"
tuned() { "$sim" --bus "$KELVO_TUNER_BUS" --send status | grep -o 'freq=[0-9]*' | cut -d= -f2; }
send() { "$sim" --bus "$KELVO_TUNER_BUS" --send "$1"; }
now_ms() { date +%s%3N; }
# Waits up to SECONDS for the tuner to be on FREQ; prints how long it took in ms, or "never".
tuned_within() { # SECONDS FREQ
    local from
    from=$(now_ms)
    for _ in $(seq $(($1 * 20))); do
        [ "$(tuned)" == "$2" ] && { echo $(($(now_ms) - from)); return; }
        sleep 0.05
    done
    echo never
}
# Whether the tuner stays on FREQ for SECONDS, looked at every 0.1 s.
stays_on() { # SECONDS FREQ
    for _ in $(seq $(($1 * 10))); do
        [ "$(tuned)" == "$2" ] || { echo "left for $(tuned)"; return; }
        sleep 0.1
    done
    echo stayed
}
start_session_bus

printf '%s\n' '[9420]' 'ps = HOME' 'rt = Home' 'tp = 1' 'pi = A001' 'eon = 103.7, 99.9' \
    '[10370]' 'ps = OTHER 77' 'rt = Other' 'tp = 1' 'pi = B077' \
    '[9990]' 'ps = WRONG' 'tp = 1' 'pi = B099' "rds = $captures/nl-8201-clean.spy" >"$work/band.ini"
echo 9420 >"$work/flash"
mkdir -p "$KELVO_TUNER_BUS"
"$sim" --bus "$KELVO_TUNER_BUS" --band "$work/band.ini" --flash "$work/flash" --label e2e \
    >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for_sim "$KELVO_TUNER_BUS/e2e.8d88-0055.sock" "$work/sim.out"
printf '[options]\ntraffic = 1\n' >"$work/config.ini"
"$radio" >"$work/radio.out" 2>&1 &
pids+=($!)
check "the radio opens on 94.2" "9420" "$(wait_for 5 9420 tuned)"
# The 14A groups that say where both networks are heard come about once a second, each network
# in seven of them.
sleep 16

send "ta 10370 1" >/dev/null
took=$(tuned_within 2 10370)
echo "tuned to 103.7 ${took} ms after its TA was set"
check "a linked station's TA: tuned there within 2 s" "yes" "$([ "$took" != never ] && echo yes)"
check "and it plays there while its TA is set" "stayed" "$(stays_on 2 10370)"
send "ta 10370 0" >/dev/null
took=$(tuned_within 2 9420)
echo "back on 94.2 ${took} ms after its TA was cleared"
check "back within 2 s of its end" "yes" "$([ "$took" != never ] && echo yes)"

send "ta 9990 1" >/dev/null
check "another PI there: tried" "yes" "$([ "$(tuned_within 2 9990)" != never ] && echo yes)"
took=$(tuned_within 3 9420)
echo "back on 94.2 ${took} ms after trying 99.9"
check "and refused: back at once" "yes" "$([ "$took" != never ] && echo yes)"
check "and not tried again while it rests" "stayed" "$(stays_on 5 9420)"

check_summary
