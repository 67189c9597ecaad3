#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kvradio against kelvo-tuner-sim in another process, over a private virtual bus.
# Usage: kvradio_e2e.sh SIM KVRADIO VERSION
set -uo pipefail
sim="$1"
kvradio="$2"
version="$3"
work="$(mktemp -d)"
export KELVO_TUNER_BUS="$work/bus"
sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# shellcheck source=tests/support/e2e_check.sh
source "$(dirname "$0")/../support/e2e_check.sh"
start_sim() {
    "$sim" --bus "$KELVO_TUNER_BUS" --flash "$work/flash" --time-scale 10 --label e2e >"$work/sim.out" 2>&1 &
    sim_pid=$!
    wait_for_sim "$KELVO_TUNER_BUS/e2e.8d88-0055.sock" "$work/sim.out"
}
mkdir -p "$KELVO_TUNER_BUS"

# Their own command lines: usage and version on request, a usage error on the error stream.
check_help_and_version kvradio "$kvradio" "$version" frobnicate
check_help_and_version kelvo-tuner-sim "$sim" "$version" --frobnicate

# No tuner on the bus (and none plugged in): 4, and the reason.
out=$("$kvradio" --no-audio info 2>&1); code=$?
check "no tuner exit code" 4 "$code"
check "no tuner message" "kvradio: no tuner found" "$out"
# Bad arguments: 2 and a usage message.
for args in "" "tune" "tune abc" "tune 200" "seek sideways" "step" "frobnicate"; do
    # shellcheck disable=SC2086
    out=$("$kvradio" --no-audio $args 2>&1); code=$?
    check "bad arguments '$args'" 2 "$code"
    case "$out" in *usage:*) ;; *) echo "FAIL no usage for '$args'"; failures=$((failures + 1));; esac
done
# A frequency outside the band says why before the usage.
for row in "200|kvradio: 200.00 MHz is outside 64.00..108.00" "63.99|kvradio: 63.99 MHz is outside 64.00..108.00" \
    "10801|kvradio: 108.01 MHz is outside 64.00..108.00" "abc|usage: kvradio [--no-audio] info"; do
    out=$("$kvradio" --no-audio tune "${row%%|*}" 2>&1)
    check "first line of 'tune ${row%%|*}'" "${row#*|}" "${out%%$'\n'*}"
done

# A malformed band file names the file and the line, and nothing starts.
printf '[10150]\nps = NEWS\nrssi = loud\n' >"$work/bad.ini"
out=$("$sim" --bus "$KELVO_TUNER_BUS" --band "$work/bad.ini" 2>&1); code=$?
check "bad band exit code" 1 "$code"
check "bad band message" "kelvo-tuner-sim: $work/bad.ini:3: rssi must be 0..127 dBuV" "$out"
check "bad band left no socket" "" "$(ls "$KELVO_TUNER_BUS")"

start_sim
check "info" $'firmware version: 19\nfrequency: 87.90 MHz' "$("$kvradio" --no-audio info)"
# The region sets the receiver's de-emphasis when the radio opens, and the emulator keeps it
# (75 µs after each power-up): by the time zone, or as KELVO_RDS_REGION says.
for row in "Europe/Berlin||50" "America/Chicago||75" "Europe/Berlin|rbds|75" \
    "Asia/Seoul|rds|75" "America/Chicago|rds|50" "Etc/UTC||50"; do
    IFS='|' read -r zone region want <<<"$row"
    TZ="$zone" KELVO_RDS_REGION="$region" "$kvradio" --no-audio info >/dev/null
    check "de-emphasis in $zone, region '${region:-auto}'" "deemphasis=$want" \
        "$("$sim" --bus "$KELVO_TUNER_BUS" --send status | grep -o 'deemphasis=[0-9]*')"
done
# With sound, but no sound server to find the tuner's capture device on: 3, and what is missing.
out=$(PULSE_SERVER=unix:/nonexistent "$kvradio" info 2>&1); code=$?
check "no capture device exit code" 3 "$code"
check "no capture device message" \
    "kvradio: the audio path could not be built: no capture device named KELVO Radio" "$out"
# Watching: the status thread's record, with the station's RDS once it has come in.
out=$("$kvradio" --no-audio watch --seconds 2)
check "watch exit code" 0 $?
check "watch shows the station's name and text" \
    'freq=87.90 rssi=52 snr=30 stereo=1 blend=100 ps="ROADELLE" rt="Roadelle FM - music for the road   "' \
    "$(grep 'rt="Roadelle' <<<"$out" | head -n 1)"
"$kvradio" --no-audio watch --seconds x >/dev/null 2>&1
check "watch with a bad time" 2 $?
# A traffic announcement on the tuned station (87.9 has TP), set and cleared on the control socket.
"$kvradio" --no-audio watch --seconds 5 >"$work/traffic.out" 2>&1 &
watch_pid=$!
sleep 1.5
check "ta answers ok" "ok" "$("$sim" --bus "$KELVO_TUNER_BUS" --send "ta 8790 1")"
sleep 1.5
"$sim" --bus "$KELVO_TUNER_BUS" --send "ta 8790 0" >/dev/null
wait "$watch_pid"
check "watch tells of the announcement" $'traffic: on air\ntraffic: over' \
    "$(grep '^traffic' "$work/traffic.out")"
check "ta on an empty channel" "error no station on 10000" \
    "$("$sim" --bus "$KELVO_TUNER_BUS" --send "ta 10000 1")"
check "tune" "frequency: 101.50 MHz" "$("$kvradio" --no-audio tune 101.5)"
check "station stored in the tuner on close" "10150" "$(cat "$work/flash")"
check "info after tune" "frequency: 101.50 MHz" "$("$kvradio" --no-audio info | tail -n 1)"
check "seek up" "frequency: 103.70 MHz" "$("$kvradio" --no-audio seek up)"
check "step down" "frequency: 103.60 MHz" "$("$kvradio" --no-audio step down)"
check "tune in 10 kHz units" "frequency: 90.30 MHz" "$("$kvradio" --no-audio tune 9030)"
"$kvradio" --no-audio tune 87.8 >/dev/null
check "seek down wraps past the bottom" "frequency: 107.90 MHz" "$("$kvradio" --no-audio seek down)"
check "control status" "ok" "$("$sim" --bus "$KELVO_TUNER_BUS" --send status | cut -c1-2)"
check "unknown control command" "error unknown command" "$("$sim" --bus "$KELVO_TUNER_BUS" --send explode)"

# Unplugged while watched: the status thread gives up, and kvradio says why.
"$kvradio" --no-audio watch --seconds 20 >"$work/watch.out" 2>"$work/watch.err" &
watch_pid=$!
for _ in $(seq 200); do [ -s "$work/watch.out" ] && break; sleep 0.05; done
"$sim" --bus "$KELVO_TUNER_BUS" --send unplug >/dev/null
wait "$watch_pid"
check "watch says why it ended" \
    "kvradio: the radio closed: the exchange with the tuner failed: write: the tuner was unplugged" \
    "$(cat "$work/watch.err")"
# Unplugged: the tuner is gone from the bus; plugged back in, it answers again.
out=$("$kvradio" --no-audio info 2>&1); code=$?
check "unplugged exit code" 4 "$code"
check "unplugged message" "kvradio: no tuner found" "$out"
"$sim" --bus "$KELVO_TUNER_BUS" --send replug >/dev/null
check "replugged" "frequency: 107.90 MHz" "$("$kvradio" --no-audio info | tail -n 1)"

# The built-in band's Roadelle FM on its two transmitters: weakened on 87.9 (the signal command),
# the radio follows the programme to 94.4.
"$kvradio" --no-audio tune 87.9 >/dev/null
"$kvradio" --no-audio watch --seconds 8 >"$work/builtin.out" 2>&1 &
watch_pid=$!
sleep 1
"$sim" --bus "$KELVO_TUNER_BUS" --send "signal 8790 22 8" >/dev/null
wait "$watch_pid"
check "the built-in programme moves to its other transmitter" "af switch: 87.90 MHz -> 94.40 MHz" \
    "$(grep '^af switch' "$work/builtin.out")"

# SIGTERM stops it cleanly and removes its sockets.
kill -TERM "$sim_pid"; wait "$sim_pid"; code=$?; sim_pid=""
check "sim exit code on SIGTERM" 0 "$code"
check "sockets removed" "" "$(ls "$KELVO_TUNER_BUS")"

# A drive: P on 94.2 fades, P on 102.3 comes up (the signal command, on the control socket), a
# decoy with another PI strong on 95.0. kvradio moves to 102.3 and says so.
printf '%s\n' '[9420]' 'ps = ROADELLE' 'pi = D3C3' 'rssi = 45' 'snr = 30' 'af = 102.3, 95.0' \
    '[9500]' 'ps = DECOY' 'pi = C201' 'rssi = 50' \
    '[10230]' 'ps = ROADELLE' 'pi = D3C3' 'rssi = 10' 'snr = 2' 'af = 94.2' >"$work/drive.ini"
"$sim" --bus "$KELVO_TUNER_BUS" --band "$work/drive.ini" --flash "$work/drive-flash" --label drive \
    >"$work/sim.out" 2>&1 &
sim_pid=$!
wait_for_sim "$KELVO_TUNER_BUS/drive.8d88-0055.sock" "$work/sim.out"
drive() { # SECONDS: watches while 94.2 fades under 102.3
    "$kvradio" --no-audio watch --seconds "$1" >"$work/drive.out" 2>&1 &
    local pid=$!
    sleep 1
    "$sim" --bus "$KELVO_TUNER_BUS" --send "signal 9420 22 8" >/dev/null
    "$sim" --bus "$KELVO_TUNER_BUS" --send "signal 10230 45 30" >/dev/null
    wait "$pid"
}
check "signal answers ok" "ok" "$("$sim" --bus "$KELVO_TUNER_BUS" --send "signal 10230 10 2")"
check "signal on an empty channel" "error no station on 10000" \
    "$("$sim" --bus "$KELVO_TUNER_BUS" --send "signal 10000 10 2")"
drive 9
check "watch says it switched" "af switch: 94.20 MHz -> 102.30 MHz" \
    "$(grep '^af switch' "$work/drive.out")"
check "and ends on 102.3" "freq=102.30" "$(grep -o 'freq=[0-9.]*' "$work/drive.out" | tail -n 1)"
check "never on the decoy" "" "$(grep 'freq=95.00' "$work/drive.out")"
# Switched off: it stays on the fading transmitter.
"$sim" --bus "$KELVO_TUNER_BUS" --send "signal 9420 45 30" >/dev/null
"$sim" --bus "$KELVO_TUNER_BUS" --send "signal 10230 10 2" >/dev/null
"$kvradio" --no-audio tune 94.2 >/dev/null
KELVO_AF_FOLLOW=0 drive 7
check "KELVO_AF_FOLLOW=0: no switch" "" "$(grep '^af switch' "$work/drive.out")"
check "KELVO_AF_FOLLOW=0: stays on 94.2" "freq=94.20" \
    "$(grep -o 'freq=[0-9.]*' "$work/drive.out" | tail -n 1)"
kill -TERM "$sim_pid"; wait "$sim_pid"; sim_pid=""

# A linked station's announcement, as the tuned station tells of it in 14A and 14B groups.
printf '%s\n' '[9420]' 'ps = HOME' 'rt = Home' 'tp = 1' 'eon = 103.7' \
    '[10370]' 'ps = OTHER 77' 'rt = Other' 'tp = 1' >"$work/eon.ini"
"$sim" --bus "$KELVO_TUNER_BUS" --band "$work/eon.ini" --flash "$work/eon-flash" --time-scale 10 \
    --label eon >"$work/sim.out" 2>&1 &
sim_pid=$!
wait_for_sim "$KELVO_TUNER_BUS/eon.8d88-0055.sock" "$work/sim.out"
"$kvradio" --no-audio watch --seconds 6 >"$work/eon.out" 2>&1 &
watch_pid=$!
sleep 3 # half a minute on the tuner's clock: every 14A about 103.7 has gone out
"$sim" --bus "$KELVO_TUNER_BUS" --send "ta 10370 1" >/dev/null
sleep 1.5
"$sim" --bus "$KELVO_TUNER_BUS" --send "ta 10370 0" >/dev/null
wait "$watch_pid"
check "watch tells of the linked station's announcement" \
    $'traffic: 103.70 MHz (OTHER 77)\ntraffic: over' "$(grep '^traffic' "$work/eon.out")"
check "and stays on the tuned station" "freq=94.20" \
    "$(grep -o 'freq=[0-9.]*' "$work/eon.out" | tail -n 1)"
kill -TERM "$sim_pid"; wait "$sim_pid"; sim_pid=""

# Everything the station sends, as JSON lines: a replayed capture with RadioText Plus in 12A.
capture="$(cd "$(dirname "$0")/../../sim/rds-captures" && pwd)/it-5213-rtplus-12a.spy"
printf '[10590]\nrssi = 50\nsnr = 25\nrds = %s\n' "$capture" >"$work/rtplus.ini"
"$sim" --bus "$KELVO_TUNER_BUS" --band "$work/rtplus.ini" --flash "$work/flash" --time-scale 3 \
    --label e2e >"$work/sim.out" 2>&1 &
sim_pid=$!
wait_for_sim "$KELVO_TUNER_BUS/e2e.8d88-0055.sock" "$work/sim.out"
check "tune to the capture" "frequency: 105.90 MHz" "$("$kvradio" --no-audio tune 105.9)"
# In Rome: the RDS table names the programme types (the capture sends no ECC).
TZ=Europe/Rome "$kvradio" --no-audio watch --json --seconds 6 >"$work/json.out"
check "watch --json exit code" 0 $?
check "every line is one object" "" "$(grep -v '^{.*}$' "$work/json.out" | head -n 1)"
check "the capture's PI and the tuned frequency" "1" \
    "$(grep -c -m 1 '^{"pi":"0x5213","group":"[0-9]*[AB]","tuned_frequency":105900,' "$work/json.out")"
check "the RT+ title and artist" "1" "$(grep -c -m 1 \
    '"radiotext_plus":{"item_running":true,"item_toggle":1,"tags":\[{"content-type":"item.title","data":"Express Yourself"},{"content-type":"item.artist","data":"Madonna"}\]}' \
    "$work/json.out")"
# PTY 12 in every group: one name throughout, the region's table's.
check "the programme type by name, one throughout" '"prog_type":"Easy Listening"' \
    "$(grep -o '"prog_type":"[^"]*"' "$work/json.out" | sort -u)"
TZ=Europe/Rome KELVO_RDS_REGION=rbds "$kvradio" --no-audio watch --json --seconds 3 >"$work/json.out"
check "KELVO_RDS_REGION=rbds: the RBDS table's name throughout" '"prog_type":"Soft"' \
    "$(grep -o '"prog_type":"[^"]*"' "$work/json.out" | sort -u)"
"$kvradio" --no-audio watch --json --seconds x >/dev/null 2>&1
check "watch --json with a bad time" 2 $?
kill -TERM "$sim_pid"; wait "$sim_pid"; sim_pid=""

# The letters of the texts: a German station's "ö" is the RDS table's 0x97, read as such unless
# KELVO_RDS_CHARSET says codepage (CP1252's dash, then). The status lines and the JSON are UTF-8.
capture="$(cd "$(dirname "$0")/../../sim/rds-captures" && pwd)/de-d6f1-errors.spy"
printf '[9450]\nrssi = 50\nsnr = 25\nrds = %s\n' "$capture" >"$work/letters.ini"
# Each watch hears the capture from its start.
watch_letters() { # KELVO_RDS_CHARSET OUTPUT WATCH-ARGUMENTS...
    local charset="$1" out="$2"
    shift 2
    "$sim" --bus "$KELVO_TUNER_BUS" --band "$work/letters.ini" --flash "$work/letters-flash" \
        --time-scale 3 --label e2e >"$work/sim.out" 2>&1 &
    sim_pid=$!
    wait_for_sim "$KELVO_TUNER_BUS/e2e.8d88-0055.sock" "$work/sim.out"
    LANG=de_DE.UTF-8 KELVO_RDS_CHARSET="$charset" "$kvradio" --no-audio watch "$@" >"$out"
    kill -TERM "$sim_pid"; wait "$sim_pid"; sim_pid=""
}
for row in "|Hörerservice" "codepage|H—rerservice"; do
    charset="${row%%|*}"
    watch_letters "$charset" "$work/json.out" --json --seconds 2
    check "JSON radio text, KELVO_RDS_CHARSET '${charset:-unset}'" "1" \
        "$(grep -c -m 1 "\"radiotext\":\"${row#*|}: 0800-218 16 16\"" "$work/json.out")"
    watch_letters "$charset" "$work/watch.out" --seconds 2
    check "status line's radio text, KELVO_RDS_CHARSET '${charset:-unset}'" "1" \
        "$(grep -c -m 1 "rt=\"${row#*|}: 0800-218 16 16" "$work/watch.out")"
done

check_summary
