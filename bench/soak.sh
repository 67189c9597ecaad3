#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A soak of the running window: roadelle-radio with its sound on kelvo-tuner-sim, with RDS blocks
# received in error three times in ten, the tuner unplugged and plugged in again every 5 s and its
# audio path lost every 13 s, for MINUTES (default 30). At each minute it prints the window's
# resident memory, open files and threads; it fails if the window dies, or if any of them grows
# past the first minute's by more than a small margin (KV_SOAK_RSS_PERCENT, default 10 % of the
# resident memory and at least 4 MiB; KV_SOAK_FILES, default 6; KV_SOAK_THREADS, default 3).
#   bench/soak.sh [MINUTES]     after a build of the default preset
# It runs on a private X display and a private PulseAudio server of its own, and stops both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/x11_lib.sh
source "$root/scripts/x11_lib.sh"
minutes="${1:-30}"
case "$minutes" in '' | *[!0-9]* | 0) echo "usage: bench/soak.sh [MINUTES]" >&2; exit 2 ;; esac
rss_percent="${KV_SOAK_RSS_PERCENT:-10}"
files_margin="${KV_SOAK_FILES:-6}"
threads_margin="${KV_SOAK_THREADS:-3}"
bin="$root/build/default"
for program in "$bin/sim/kelvo-tuner-sim" "$bin/app/roadelle-radio"; do
    [ -x "$program" ] || { echo "soak: $program is missing; build the default preset first" >&2; exit 1; }
done

work="$(mktemp -d)"
chmod 700 "$work"
pids=()
cleanup() {
    local p
    # The window first, so it closes the radio while the tuner still answers; the sound server last.
    for p in ${radio:+"$radio"} "${pids[@]}" ${KV_XVFB_PID:+"$KV_XVFB_PID"} ${pulse:+"$pulse"}; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A private PulseAudio server whose default output is a null sink; the window plays into it, and
# the emulator's capture device is loaded into it.
mkdir -p "$work/pulse/home"
export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse/home"
export PULSE_SERVER="unix:$work/pulse/native" PULSE_COOKIE="$work/pulse/home/cookie"
cat >"$work/pulse/default.pa" <<EOF
load-module module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=soak_sink rate=48000 channels=2
set-default-sink soak_sink
EOF
pulseaudio -n -F "$work/pulse/default.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm=yes --log-level=error >"$work/pulse.log" 2>&1 &
pulse=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "soak: the sound server did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }

export KELVO_TUNER_BUS="$work/bus" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"
mkdir -p "$KELVO_TUNER_BUS"
kv_start_xvfb "$work"
"$bin/sim/kelvo-tuner-sim" --bus "$KELVO_TUNER_BUS" --label soak --audio >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$KELVO_TUNER_BUS/soak.8d88-0055.sock" ] && break; sleep 0.05; done
[ -S "$KELVO_TUNER_BUS/soak.8d88-0055.sock" ] || { echo "soak: the emulator did not start" >&2; cat "$work/sim.log" >&2; exit 1; }
send() { "$bin/sim/kelvo-tuner-sim" --bus "$KELVO_TUNER_BUS" --label soak --send "$1" >/dev/null; }
send "rds-error-rate 0.3"

"$bin/app/roadelle-radio" >"$work/radio.log" 2>&1 &
radio=$!
kv_wait_window "^Roadelle Radio v" >/dev/null || { echo "soak: the window did not show" >&2; cat "$work/radio.log" >&2; exit 1; }

# What is measured of the window: resident KiB, open files, threads.
sample() {
    local rss threads files
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$radio/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$radio/status")
    files=$(find "/proc/$radio/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    echo "$rss $files $threads"
}

echo "soak: roadelle-radio with sound, RDS error rate 0.3, replug every 5 s, audio path lost every 13 s, $minutes min"
printf '%6s %14s %11s %8s\n' minute "resident MiB" "open files" threads
# The minute's sample is taken 3 s past the minute, 2 s after a replug, with the radio open again.
total=$((minutes * 60 + 3))
start=$(date +%s)
first=()
failed=0
for ((t = 1; t <= total; t++)); do
    # One step a second, on the second.
    while [ "$(date +%s)" -lt $((start + t)) ]; do sleep 0.1; done
    kill -0 "$radio" 2>/dev/null || { echo "soak: the window ended after $t s" >&2; tail -n 20 "$work/radio.log" >&2; exit 1; }
    if ((t % 5 == 0)); then send unplug; fi
    if ((t % 5 == 1)); then send replug; fi
    if ((t % 13 == 0)); then send audio-lost; fi
    if ((t % 60 == 3 && t > 60)); then
        read -r rss files threads < <(sample)
        awk -v m=$((t / 60)) -v r="$rss" -v f="$files" -v th="$threads" \
            'BEGIN { printf "%6d %14.1f %11d %8d\n", m, r / 1024, f, th }'
        if [ ${#first[@]} -eq 0 ]; then
            first=("$rss" "$files" "$threads")
        else
            rss_limit=$((first[0] + first[0] * rss_percent / 100))
            [ "$rss_limit" -ge $((first[0] + 4096)) ] || rss_limit=$((first[0] + 4096))
            if [ "$rss" -gt "$rss_limit" ]; then echo "soak: resident memory grew from ${first[0]} KiB to $rss KiB" >&2; failed=1; fi
            if [ "$files" -gt $((first[1] + files_margin)) ]; then echo "soak: open files grew from ${first[1]} to $files" >&2; failed=1; fi
            if [ "$threads" -gt $((first[2] + threads_margin)) ]; then echo "soak: threads grew from ${first[2]} to $threads" >&2; failed=1; fi
        fi
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "soak: passed"
