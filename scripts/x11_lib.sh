# SPDX-License-Identifier: MIT
# Helpers for running the window on a private X display. Source it; do not run it.
# shellcheck shell=bash

# Starts Xvfb on a free display; sets DISPLAY and KV_XVFB_PID. Needs a work folder in $1.
# The server does not reset when its last client leaves (-noreset): a reset drops the clients that
# connect while it runs, so a program started just as a short-lived client (xdotool, xprop) ended
# could not open the display (Qt then aborts at start).
kv_start_xvfb() {
    local work="$1"
    Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp -noreset 9>"$work/display" 2>"$work/xvfb.log" &
    # shellcheck disable=SC2034 # read by the scripts that source this file
    KV_XVFB_PID=$!
    local _
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; return 1; }
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}

# Waits (up to $2 seconds, default 10) for a visible window whose name matches $1; prints its id.
kv_wait_window() {
    local name="$1" seconds="${2:-10}" id="" _
    for _ in $(seq $((seconds * 10))); do
        id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1) && [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] && echo "$id"
}
