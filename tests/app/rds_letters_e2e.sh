#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The letters of a real broadcast on the desktop: kelvo-tuner-sim replaying a German station's
# capture, whose radio text "Hörerservice: 0800-218 16 16" has its "ö" as 0x97 (the RDS character
# table's), roadelle-radio on a private session bus, and playerctl reading the player's title.
# Usage: rds_letters_e2e.sh SIM RADIO CAPTURES
set -uo pipefail
sim="$1"
radio_built="$2"
captures="$3"
# shellcheck source=tests/app/desktop_e2e_lib.sh
source "$(dirname "$0")/desktop_e2e_lib.sh"
start_session_bus

# MDR Thüringen as recorded, on 94.5 MHz (no preset's frequency): its PS is "MDR THUE", its first
# radio text the listeners' service line. The window's code page is CP1252 (LANG=C.UTF-8).
cp "$captures/de-d6f1-errors.spy" "$work/"
printf '[9450]\nrds = de-d6f1-errors.spy\n' >"$work/band.ini"
echo 9450 >"$work/flash"
mkdir -p "$KELVO_TUNER_BUS"

# The emulator, replaying the capture from its start, and the window, with "config.ini" holding
# CONFIG-LINE in [options].
start() { # [CONFIG-LINE]
    "$sim" --bus "$KELVO_TUNER_BUS" --band "$work/band.ini" --flash "$work/flash" \
        --time-scale 2 --label e2e >"$work/sim.out" 2>&1 &
    sim_pid=$!
    pids+=("$sim_pid")
    wait_for_sim "$KELVO_TUNER_BUS/e2e.8d88-0055.sock" "$work/sim.out"
    printf '[options]\r\n%s\r\n' "${1:-}" >"$work/config.ini"
    "$radio" >"$work/radio.out" 2>&1 &
    radio_pid=$!
    pids+=("$radio_pid")
}
stop() {
    kill "$radio_pid" "$sim_pid"
    wait "$radio_pid" "$sim_pid" 2>/dev/null
}

start
check "playing once the radio is open" "Playing" "$(wait_for 10 Playing player status)"
check "the title is the radio text, read by the RDS table" "Hörerservice: 0800-218 16 16" \
    "$(wait_for 30 "Hörerservice: 0800-218 16 16" player metadata xesam:title)"
check "the artist is the station's name" "MDR THUE" \
    "$(wait_for 30 "MDR THUE" player metadata xesam:artist)"
stop

# rds_charset = codepage: the old reading, CP1252's dash for 0x97.
start "rds_charset = codepage"
check "with rds_charset = codepage, CP1252's letters" "H—rerservice: 0800-218 16 16" \
    "$(wait_for 30 "H—rerservice: 0800-218 16 16" player metadata xesam:title)"
stop

check_summary
