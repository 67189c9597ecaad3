#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The private X display the window's scripts start (scripts/x11_lib.sh) keeps its state when its
# last client leaves. An X server that resets then drops the clients that connect during the reset:
# with xdotool coming and going beside it, 4 of 150 starts of the window aborted (Qt could not
# connect to the display), as its first start in radio_window_e2e once did in CI. A property set on
# the root window by one client and read by the next shows whether the server reset in between.
set -uo pipefail
# shellcheck source=scripts/x11_lib.sh
source "$(dirname "$0")/../../scripts/x11_lib.sh"
work="$(mktemp -d)"
cleanup() {
    [ -n "${KV_XVFB_PID:-}" ] && { kill "$KV_XVFB_PID" 2>/dev/null; wait "$KV_XVFB_PID" 2>/dev/null; }
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/support/e2e_check.sh
source "$(dirname "$0")/../support/e2e_check.sh"

kv_start_xvfb "$work" || exit 1
xprop -root -f KV_KEPT 8s -set KV_KEPT "set by the first client"
check "the second client finds what the first left on the root window" \
    'KV_KEPT(STRING) = "set by the first client"' "$(xprop -root KV_KEPT 2>&1)"
xdotool getdisplaygeometry >/dev/null 2>&1
check "and a third, after a client that only asked" \
    'KV_KEPT(STRING) = "set by the first client"' "$(xprop -root KV_KEPT 2>&1)"
print_outputs_if_failed "$work/xvfb.log"
check_summary
