#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The media controls as a desktop uses them: roadelle-radio and kelvo-tuner-sim as processes, a
# private session bus, and playerctl, the MPRIS client, reading and driving the player.
# Usage: media_controls_e2e.sh SIM RADIO
set -uo pipefail
sim="$1"
radio_built="$2"
# shellcheck source=tests/app/desktop_e2e_lib.sh
source "$(dirname "$0")/desktop_e2e_lib.sh"
sim_status() { "$sim" --bus "$KELVO_TUNER_BUS" --send status; }
players() { playerctl -l 2>/dev/null; }
property() { # INTERFACE NAME: the value as dbus-send prints it
    dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.roadelle_radio \
        /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get "string:$1" "string:$2" \
        | sed 's/^ *variant *//'
}
start_session_bus

mkdir -p "$KELVO_TUNER_BUS"
"$sim" --bus "$KELVO_TUNER_BUS" --flash "$work/flash" --time-scale 4 --label e2e >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for_sim "$KELVO_TUNER_BUS/e2e.8d88-0055.sock" "$work/sim.out"

"$radio" >"$work/radio.out" 2>&1 &
radio_pid=$!
pids+=("$radio_pid")

check "the player is listed" "roadelle_radio" "$(wait_for 5 roadelle_radio players)"
# The radio opens by itself half a second after the start; the station's name comes with RDS.
check "playing once the radio is open" "Playing" "$(wait_for 5 Playing player status)"
check "the album is the frequency" "87.9 FM" "$(wait_for 5 "87.9 FM" player metadata xesam:album)"
check "the artist is the PS" "ROADELLE" "$(wait_for 5 ROADELLE player metadata xesam:artist)"
check "the title is the radio text" "yes" \
    "$(wait_for 5 yes bash -c 'playerctl -p roadelle_radio metadata xesam:title 2>/dev/null | grep -q "^Roadelle FM\|^Traffic news" && echo yes')"
check "Identity" "Roadelle Radio" "$(property org.mpris.MediaPlayer2 Identity)"

player pause
check "pause mutes" "Paused" "$(wait_for 5 Paused player status)"
player play-pause
check "play-pause plays again" "Playing" "$(wait_for 5 Playing player status)"
player stop
check "stop mutes too" "Paused" "$(wait_for 5 Paused player status)"
player play
check "play unmutes" "Playing" "$(wait_for 5 Playing player status)"

player volume 0.3
check "the volume is the window's" "0.300000" "$(wait_for 5 0.300000 player volume)"

# Next tunes the next preset: all ten are 90.3 in a new settings file.
player next
check "next tunes the next preset" "freq=9030" \
    "$(wait_for 5 freq=9030 bash -c "\"$sim\" --bus \"$KELVO_TUNER_BUS\" --send status | grep -o 'freq=[0-9]*'")"
check "and the player names it" "90.3 FM" "$(wait_for 5 "90.3 FM" player metadata xesam:album)"

# Quit runs the closing sequence: the tuner keeps its station, the settings file the volume.
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.roadelle_radio \
    /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null
for _ in $(seq 100); do kill -0 "$radio_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$radio_pid" 2>/dev/null; then
    check "Quit ends the program" "ended" "still running"
    kill -KILL "$radio_pid"
fi
wait "$radio_pid"
check "exit code after Quit" 0 $?
check "the tuner is released" "client=0" "$(sim_status | grep -o 'client=0')"
check "the tuner stored its station" "9030" "$(cat "$work/flash" 2>/dev/null)"
check "the volume is saved" "yes" "$(grep -q '^volume = 30' "$work/config.ini" 2>/dev/null && echo yes)"
check "the player has left the bus" "" "$(players | grep roadelle_radio)"

check_summary
