# SPDX-License-Identifier: MIT
# The guest scripts' common ground (they run inside run_in_guest.sh's guest, as root): a work
# folder, the emulated tuner as a USB device on dummy_hcd with its control socket on a private
# bus, and the hidraw node that the kernel's usbhid makes for it. Source it after setting `sim` to
# kelvo-tuner-sim's path; do not run it.
# shellcheck shell=bash

work="$(mktemp -d)"
# The bus holds the emulated tuner's control socket only: the driver finds the tuner through
# hidapi, on the kernel's hidraw node, or not at all.
export KELVO_TUNER_BUS="$work/bus" XDG_RUNTIME_DIR="$work" LANG=C.UTF-8
mkdir -p "$KELVO_TUNER_BUS"
sim_pid=""
pids=()
guest_cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
    print_outputs_if_failed "$work"/*.out "$work"/*.err
    rm -rf "$work"
}
trap guest_cleanup EXIT
# shellcheck source=tests/support/e2e_check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_check.sh"

# The hidraw node of the tuner (USB, vendor 8d88, product 0055), or nothing while there is none.
tuner_node() {
    local uevent
    for uevent in /sys/class/hidraw/hidraw*/device/uevent; do
        if grep -qx 'HID_ID=0003:00008D88:00000055' "$uevent" 2>/dev/null; then
            uevent="${uevent%/device/uevent}"
            echo "/dev/${uevent##*/}"
            return 0
        fi
    done
}

# Waits up to SECONDS for the tuner's node to be there (or, with "gone", to be gone); prints the
# milliseconds it took, or "never".
wait_for_node() { # SECONDS [gone]
    local start end node
    start=$(date +%s%N)
    end=$((start + $1 * 1000000000))
    while [ "$(date +%s%N)" -lt "$end" ]; do
        node="$(tuner_node)"
        if { [ "${2:-}" != gone ] && [ -n "$node" ] && [ -e "$node" ]; } ||
            { [ "${2:-}" = gone ] && [ -z "$node" ]; }; then
            echo $((($(date +%s%N) - start) / 1000000))
            return 0
        fi
        sleep 0.02
    done
    echo never
    return 1
}

# Starts the emulated tuner as a USB device (more options are passed on) and waits until its
# hidraw node is there; ends the script as failed when it is not.
start_usb_tuner() { # [OPTION...]
    # shellcheck disable=SC2154 # set by the script that sources this file
    "$sim" --usb-gadget --bus "$KELVO_TUNER_BUS" --label usb --flash "$work/flash" "$@" \
        >"$work/sim.out" 2>&1 &
    sim_pid=$!
    wait_for_sim "$KELVO_TUNER_BUS/usb.ctl" "$work/sim.out"
    if [ "$(wait_for_node 10)" = never ]; then
        echo "FAIL the tuner's hidraw node did not appear"
        cat "$work/sim.out"
        exit 1
    fi
}

# One control command to the emulated tuner; prints its answer.
sim_send() { "$sim" --bus "$KELVO_TUNER_BUS" --label usb --send "$*"; }
