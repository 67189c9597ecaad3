#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# In the guest (run_in_guest.sh): kvradio on the kernel's own drivers, the emulated tuner a USB
# device whose hidraw node usbhid made. Info, tune, seek and watch with RDS; a real unplug under a
# watching kvradio, and the tuner back after the replug; two programs on the same node, of which
# only the first gets the tuner; the udev rule's uaccess tag on the node.
# Usage: kvradio_in_guest.sh SIM KVRADIO UDEV_RULE
set -uo pipefail
sim="$1"
kvradio="$2"
rule="$3"
# shellcheck source=tests/kernel/guest_lib.sh
source "$(dirname "$0")/guest_lib.sh"

start_usb_tuner --time-scale 10
node="$(tuner_node)"
check "the node's device is the tuner" "HID_NAME=KELVO Radio" \
    "$(grep '^HID_NAME=' "/sys/class/hidraw/${node##*/}/device/uevent")"
check "info" $'firmware version: 19\nfrequency: 87.90 MHz' "$("$kvradio" --no-audio info 2>&1)"
check "tune" "frequency: 101.50 MHz" "$("$kvradio" --no-audio tune 101.5 2>&1)"
check "the tuner stored the station on close" 10150 "$(cat "$work/flash")"
check "seek up" "frequency: 103.70 MHz" "$("$kvradio" --no-audio seek up 2>&1)"
check "step down" "frequency: 103.60 MHz" "$("$kvradio" --no-audio step down 2>&1)"
"$kvradio" --no-audio tune 87.8 >/dev/null
check "seek down wraps past the bottom" "frequency: 107.90 MHz" "$("$kvradio" --no-audio seek down 2>&1)"
"$kvradio" --no-audio tune 87.9 >/dev/null
out="$("$kvradio" --no-audio watch --seconds 3 2>&1)"
check "watch shows the station's name and text" \
    'freq=87.90 rssi=52 snr=30 stereo=1 blend=100 ps="ROADELLE" rt="Roadelle FM - music for the road   "' \
    "$(grep 'rt="Roadelle' <<<"$out" | head -n 1)"
"$kvradio" --no-audio watch --json --seconds 3 >"$work/json.out" 2>&1
check "watch --json: every line one object" "" "$(grep -v '^{.*}$' "$work/json.out" | head -n 1)"
check "watch --json: the station's PI and name" 1 \
    "$(grep -c -m 1 '^{"pi":"0xD3A1",.*"ps":"ROADELLE"' "$work/json.out")"

# Two programs on the same node: the first holds the tuner, the second is told so.
"$kvradio" --no-audio watch --seconds 30 >"$work/holder.out" 2>&1 &
holder=$!
pids+=("$holder")
for _ in $(seq 200); do grep -q '^freq=' "$work/holder.out" && break; sleep 0.05; done
out="$("$kvradio" --no-audio info 2>&1)"
check "a second program gets 4" 4 "$?"
check "and the reason" "kvradio: the tuner at $node could not be opened: held by another program" "$out"
check "the first keeps it" yes "$(kill -0 "$holder" 2>/dev/null && echo yes)"

# A real unplug under the watching program: it ends within a second or two and says why.
started=$(date +%s%N)
sim_send unplug >/dev/null
wait "$holder"
ended_ms=$((($(date +%s%N) - started) / 1000000))
check "watch ends after the unplug" ended "$([ "$ended_ms" -lt 3000 ] && echo ended || echo "only after $ended_ms ms")"
check "and says the tuner was unplugged" yes \
    "$(grep -q '^kvradio: the radio closed: the exchange with the tuner failed: \(write\|read\): the tuner was unplugged$' "$work/holder.out" && echo yes)"
check "the node is gone" "" "$(tuner_node)"
out="$("$kvradio" --no-audio info 2>&1)"
check "unplugged: 4" 4 "$?"
check "unplugged: no tuner" "kvradio: no tuner found" "$out"
check "replug" ok "$(sim_send replug)"
check "the node is back" yes "$([ "$(wait_for_node 10)" != never ] && echo yes)"
check "and the tuner answers" "frequency: 87.90 MHz" "$("$kvradio" --no-audio info 2>&1 | tail -n 1)"

# Unplugged while an answer is awaited (the tuner hangs first): the waiting read fails at once, not
# after its 3 s, and the radio closes as soon as after any unplug.
"$kvradio" --no-audio watch --seconds 30 >"$work/hung.out" 2>&1 &
watcher=$!
pids+=("$watcher")
for _ in $(seq 200); do grep -q '^freq=' "$work/hung.out" && break; sleep 0.05; done
sim_send hang >/dev/null
sleep 0.5
started=$(date +%s%N)
sim_send unplug >/dev/null
wait "$watcher"
ended_ms=$((($(date +%s%N) - started) / 1000000))
check "a read under way ends with the unplug" ended \
    "$([ "$ended_ms" -lt 2000 ] && echo ended || echo "only after $ended_ms ms")"
check "and the radio says the tuner was unplugged" yes \
    "$(grep -q '^kvradio: the radio closed: .*: the tuner was unplugged$' "$work/hung.out" && echo yes)"
sim_send unhang >/dev/null
sim_send replug >/dev/null
wait_for_node 10 >/dev/null

# The udev rule tags the tuner's node for the user at the seat; without the rule nothing does.
udev_tags() { udevadm test "/sys/class/hidraw/${node##*/}" 2>&1 | sed -n 's/^TAGS=//p' | tr -d '\r'; }
node="$(tuner_node)"
check "without the rule: no uaccess tag" "" "$(udev_tags | grep uaccess)"
mkdir -p /run/udev/rules.d
cp "$rule" /run/udev/rules.d/
check "with the rule: the uaccess tag" yes "$(grep -q ':uaccess:' <<<"$(udev_tags)" && echo yes)"

kill -TERM "$sim_pid"; wait "$sim_pid"; code=$?; sim_pid=""
check "the emulator ends cleanly" 0 "$code"
check "and removes its gadget" "" "$(ls /sys/kernel/config/usb_gadget/)"
check "the node goes with it" "" "$(tuner_node)"
check_summary
