#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test bed itself: a command in the guest runs as root on Debian's kernel with the drivers the
# other tests need, sees this machine's files without changing them, and its exit status comes
# back; a guest that runs too long is stopped and fails; a machine that cannot run the guest fails
# and says why.
# Usage: guest_bed_test.sh
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
guest="$here/run_in_guest.sh"
# shellcheck source=tests/support/e2e_check.sh
source "$here/../support/e2e_check.sh"
# In the folder it runs in (the build tree): the guest sees it, its /tmp is its own.
work="$(mktemp -d -p "$PWD" guest-bed.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# What the guest reports of itself, one NAME=VALUE a line; then a status of its own choosing.
cat >"$work/inside.sh" <<'EOF'
echo "kernel=$(uname -r)"
echo "user=$(id -u)"
echo "controller=$(ls /sys/class/udc)"
echo "gadget_folder=$([ -d /sys/kernel/config/usb_gadget ] && echo yes)"
echo "hid_function=$(grep -c '^usb_f_hid ' /proc/modules)"
echo "sound_card=$(sed -n 's/^ *0 \[\([A-Za-z]*\) *\].*/\1/p' /proc/asound/cards)"
echo "cwd=$PWD"
echo "share=$([ -w "$KV_GUEST_SHARE" ] && echo writable)"
echo "given=$KV_GIVEN"
touch "$1/written-in-the-guest" && echo "write=ok"
exit 7
EOF
out="$("$guest" --timeout 120 --env KV_GIVEN="a b" -- bash "$work/inside.sh" "$work" 2>"$work/guest.err")"
code=$?
value() { sed -n "s/^$1=//p" <<<"$out" | tr -d '\r'; }
check "the command's exit status comes back" 7 "$code"
check "Debian's kernel" "$(cat "${KV_GUEST_KERNEL_DIR:-$here/../../build/guest-kernel}/release" 2>/dev/null)" "$(value kernel)"
check "as root" 0 "$(value user)"
check "a USB device controller" dummy_udc.0 "$(value controller)"
check "configfs with the gadget folder" yes "$(value gadget_folder)"
check "the HID gadget function" 1 "$(value hid_function)"
check "the loopback sound card" Loopback "$(value sound_card)"
check "in the caller's folder" "$PWD" "$(value cwd)"
check "the share is writable" writable "$(value share)"
check "the environment given" "a b" "$(value given)"
check "the guest writes into its overlay" ok "$(value write)"
check "which leaves this machine's files alone" no "$([ -e "$work/written-in-the-guest" ] && echo yes || echo no)"
print_outputs_if_failed "$work/guest.err"

# A guest past its time is stopped, and that fails.
"$guest" --timeout 10 -- sleep 600 >/dev/null 2>"$work/late.err"
check "a guest past its time fails with 124" 124 "$?"
check "and says so" "run_in_guest: the guest did not finish within 10 s (stopped)" "$(tail -n 1 "$work/late.err")"

# Where QEMU is missing, the step fails and says why.
PATH=/nonexistent /bin/bash "$guest" true 2>"$work/no-qemu.err"
check "no QEMU fails" 1 "$?"
check "and says why" "run_in_guest: cannot run the guest: qemu-system-x86_64 is not installed (Debian's qemu-system-x86; scripts/test installs it)" \
    "$(cat "$work/no-qemu.err")"

check_summary
