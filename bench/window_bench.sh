#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU time and resident memory of roadelle-radio with the radio open, over a measured stretch
# (30 s unless given), on a private X display with kelvo-tuner-sim playing a station with RDS.
# The window refreshes 20 times a second and scrolls the radio text; this is what that costs.
#   bench/window_bench.sh [SECONDS]     after a build of the default preset
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/x11_lib.sh"
seconds="${1:-30}"
bin="$root/build/default"
work="$(mktemp -d)"
chmod 700 "$work"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}" ${KV_XVFB_PID:+"$KV_XVFB_PID"}; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export KELVO_TUNER_BUS="$work/bus" XDG_RUNTIME_DIR="$work" KELVO_NO_AUDIO=1
mkdir -p "$KELVO_TUNER_BUS"
kv_start_xvfb "$work"
"$bin/sim/kelvo-tuner-sim" --bus "$KELVO_TUNER_BUS" --label bench >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$KELVO_TUNER_BUS/bench.8d88-0055.sock" ] && break; sleep 0.05; done
"$bin/app/roadelle-radio" >"$work/radio.log" 2>&1 &
radio=$!
pids+=("$radio")
kv_wait_window "^Roadelle Radio v1.13$" >/dev/null
for _ in $(seq 50); do
    "$bin/sim/kelvo-tuner-sim" --bus "$KELVO_TUNER_BUS" --send status | grep -q client=1 && break
    sleep 0.1
done
sleep 3 # past the start: RDS in, text scrolling

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
start=$(cpu_ticks "$radio")
sleep "$seconds"
end=$(cpu_ticks "$radio")
rss_kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$radio/status")
hwm_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$radio/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$radio/status")
awk -v t=$((end - start)) -v hz="$ticks_per_second" -v s="$seconds" -v rss="$rss_kib" \
    -v hwm="$hwm_kib" -v th="$threads" 'BEGIN {
    cpu = t / hz
    printf "roadelle-radio, radio open, %d s: CPU %.2f s (%.2f%% of one core), resident %.1f MiB (peak %.1f MiB), %d threads\n",
           s, cpu, 100 * cpu / s, rss / 1024, hwm / 1024, th
}'
