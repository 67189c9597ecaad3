#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# RadioText Plus from a real broadcast to the desktop: kelvo-tuner-sim replaying a capture with
# RadioText Plus in 12A, roadelle-radio on a private session bus, and playerctl reading the song's
# title and artist from the player.
# Usage: rtplus_e2e.sh SIM RADIO CAPTURES
set -uo pipefail
sim="$1"
radio_built="$2"
captures="$3"
# shellcheck source=tests/app/desktop_e2e_lib.sh
source "$(dirname "$0")/desktop_e2e_lib.sh"
start_session_bus
# In the station's own time zone: the region's table names its programme type (it sends no ECC).
export TZ=Europe/Rome

# Radio Monte Carlo, 105.9 MHz, as recorded: the capture's 3A registers RadioText Plus in 12A, and
# its 12A groups tag "Madonna con Express Yourself": item.artist at 0, 7 characters, item.title
# at 12, 16 characters, the item running. Its PS is "  RMC   ", its PI 5213.
cp "$captures/it-5213-rtplus-12a.spy" "$work/"
printf '[10590]\nrds = it-5213-rtplus-12a.spy\n' >"$work/band.ini"
echo 10590 >"$work/flash"
mkdir -p "$KELVO_TUNER_BUS"
"$sim" --bus "$KELVO_TUNER_BUS" --band "$work/band.ini" --flash "$work/flash" --time-scale 2 \
    --label e2e >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for_sim "$KELVO_TUNER_BUS/e2e.8d88-0055.sock" "$work/sim.out"

"$radio" >"$work/radio.out" 2>&1 &
pids+=($!)

check "playing once the radio is open" "Playing" "$(wait_for 10 Playing player status)"
check "the title is the song's" "Express Yourself" \
    "$(wait_for 60 "Express Yourself" player metadata xesam:title)"
check "the artist is the song's" "Madonna" "$(player metadata xesam:artist)"
check "the album is the station's name" "RMC" "$(player metadata xesam:album)"
check "the genre is the programme type" "Easy Listening" "$(player metadata xesam:genre)"
check "playerctl metadata lists them" "yes" \
    "$(player metadata | grep -q 'xesam:title *Express Yourself' && echo yes)"
check "the emulator names the tuned capture's PI" "freq=10590 pi=5213" \
    "$("$sim" --bus "$KELVO_TUNER_BUS" --send status | grep -o 'freq=[0-9]*\|pi=[0-9A-F-]*' | paste -sd ' ')"

check_summary
