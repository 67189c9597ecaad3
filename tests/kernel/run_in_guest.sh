#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command as root on a real Linux kernel: Debian's own kernel (linux-image-amd64) booted in
# QEMU, with this machine's root file system shared read-only over virtio-9p under a tmpfs overlay,
# so that every program, library and package of the machine is there, and the build tree with them.
#
#   run_in_guest.sh [--timeout SECONDS] [--memory MB] [--env NAME=VALUE]... [--] COMMAND [ARG...]
#   run_in_guest.sh --prepare
#
# The first form boots the guest, runs COMMAND in it in the current folder (as root, with the
# kernel's USB gadget, HID and sound modules loaded: dummy_hcd, libcomposite, usb_f_hid, usbhid,
# hid-generic, snd-aloop; configfs at /sys/kernel/config), prints what the guest prints, and exits
# with COMMAND's exit status. The guest ends after COMMAND, or is stopped after SECONDS (default
# 300), which fails with 124. A folder writable from both sides is named to COMMAND by
# KV_GUEST_SHARE; it is removed afterwards. The environment inside is PATH, HOME=/root,
# LANG=C.UTF-8 and the variables given with --env.
#
# The second form only gets the guest ready: the kernel package downloaded with `apt-get download`
# and unpacked with `dpkg -x` (once, into build/guest-kernel, or KV_GUEST_KERNEL_DIR), its module
# list made with busybox's depmod, the small initramfs (busybox-static, the modules that mount the
# shared root, and tests/kernel/guest_init.sh as its first process), and whether KVM works here.
# The first form does this itself when it has not been done. Nothing is installed into the
# machine's /boot or /lib/modules.
#
# KVM is used only when a probe boot with it reaches the guest's first process within a few
# seconds; otherwise, and with KV_GUEST_ACCEL=tcg, QEMU emulates the processor (TCG). When the guest
# cannot be run at all (no QEMU, no busybox, no kernel package to be had), this says why and fails
# with 1: the tests in the guest never pass by not running.
set -uo pipefail
here="$(cd "${BASH_SOURCE[0]%/*}" && pwd)"
root="$(cd "$here/../.." && pwd)"
kdir="${KV_GUEST_KERNEL_DIR:-$root/build/guest-kernel}"
timeout_s=300 memory=1536 prepare_only=0
envs=()

say() { printf 'run_in_guest: %s\n' "$*" >&2; }
fail() { say "$*"; exit 1; }
usage() {
    say "usage: run_in_guest.sh [--timeout SECONDS] [--memory MB] [--env NAME=VALUE]... [--] COMMAND [ARG...]"
    say "       run_in_guest.sh --prepare"
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --timeout) [ $# -ge 2 ] || usage; timeout_s="$2"; shift 2 ;;
        --memory) [ $# -ge 2 ] || usage; memory="$2"; shift 2 ;;
        --env) [ $# -ge 2 ] || usage; case "$2" in [A-Za-z_]*=*) envs+=("$2") ;; *) usage ;; esac; shift 2 ;;
        --prepare) prepare_only=1; shift ;;
        --) shift; break ;;
        -*) usage ;;
        *) break ;;
    esac
done
case "$timeout_s$memory" in '' | *[!0-9]*) usage ;; esac
[ "$prepare_only" = 1 ] || [ $# -gt 0 ] || usage

# What the guest cannot do without: said plainly, and a failure.
qemu="$(command -v qemu-system-x86_64)" \
    || fail "cannot run the guest: qemu-system-x86_64 is not installed (Debian's qemu-system-x86; scripts/test installs it)"
busybox=/bin/busybox
# Its list whole before it is searched: grep -q ending the pipe early would fail it under pipefail.
applets=""
if [ -x "$busybox" ]; then applets="$("$busybox" --list 2>/dev/null || true)"; fi
if ! grep -qx cpio <<<"$applets"; then
    fail "cannot run the guest: no static busybox at $busybox (Debian's busybox-static; scripts/test installs it)"
fi

# The modules that mount the shared root, in the order they are loaded (each after what it needs).
initramfs_modules=(
    drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_legacy_dev
    drivers/virtio/virtio_pci_modern_dev drivers/virtio/virtio_pci
    net/9p/9pnet net/9p/9pnet_virtio fs/netfs/netfs fs/fscache/fscache fs/9p/9p fs/overlayfs/overlay
)

# Downloads and unpacks the kernel, once. Under a lock: tests in the guest may start together.
fetch_kernel() {
    [ -e "$kdir/ready" ] && return 0
    local package deb
    # linux-image-amd64 names the current kernel package, which holds the kernel and its modules.
    package="$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)"
    [ -n "$package" ] || fail "cannot run the guest: apt knows no linux-image-amd64 (run apt-get update)"
    rm -rf "$kdir/root" "$kdir"/*.deb
    say "downloading $package (once, into $kdir)"
    (cd "$kdir" && apt-get download -q "$package" >"$kdir/download.log" 2>&1) \
        || { cat "$kdir/download.log" >&2; fail "cannot run the guest: apt-get download $package failed"; }
    deb="$(find "$kdir" -maxdepth 1 -name "${package}_*.deb" | head -n 1)"
    [ -n "$deb" ] || fail "cannot run the guest: the download left no $package package"
    dpkg -x "$deb" "$kdir/root" || fail "cannot run the guest: dpkg -x $deb failed"
    local release
    release="$(find "$kdir/root/lib/modules" -mindepth 1 -maxdepth 1 -printf '%f\n' | head -n 1)"
    if [ -z "$release" ] || [ ! -f "$kdir/root/boot/vmlinuz-$release" ]; then
        fail "cannot run the guest: $deb holds no kernel"
    fi
    "$busybox" depmod -b "$kdir/root" "$release" || fail "cannot run the guest: depmod failed"
    echo "$release" >"$kdir/release"
    rm -f "$deb"
    touch "$kdir/ready"
}

# The initramfs: busybox, the modules above, and guest_init.sh as /init. Made again when the init
# script or the kernel changed.
make_initramfs() {
    local release image="$kdir/initramfs.cpio"
    release="$(cat "$kdir/release")"
    if [ -f "$image" ] && [ "$image" -nt "$here/guest_init.sh" ] && [ "$image" -nt "$kdir/ready" ]; then
        return 0
    fi
    local tree="$kdir/initramfs.tree" m
    rm -rf "$tree"
    mkdir -p "$tree"/{bin,dev,proc,sys,host,share,rw,newroot,modules}
    cp "$busybox" "$tree/bin/busybox"
    cp "$here/guest_init.sh" "$tree/init"
    chmod 755 "$tree/init"
    for m in "${initramfs_modules[@]}"; do
        cp "$kdir/root/lib/modules/$release/kernel/$m.ko" "$tree/modules/" \
            || fail "cannot run the guest: the kernel has no module $m"
        basename "$m" >>"$tree/modules/order"
    done
    (cd "$tree" && find . | "$busybox" cpio -o -H newc >"$image.new" 2>/dev/null) \
        || fail "cannot run the guest: the initramfs could not be made"
    mv "$image.new" "$image"
    rm -rf "$tree"
}

# One boot of the guest: QEMU's arguments for accelerator $1, share folder $2.
qemu_args() {
    local accel="$1" share="$2" release
    release="$(cat "$kdir/release")"
    local cpu=max
    [ "$accel" = kvm ] && cpu=host
    printf '%s\n' -accel "$accel" -cpu "$cpu" -m "$memory" -smp 2 -nodefaults -no-reboot \
        -display none -monitor none -serial stdio \
        -kernel "$kdir/root/boot/vmlinuz-$release" -initrd "$kdir/initramfs.cpio" \
        -append "console=ttyS0 quiet panic=-1 kv.release=$release" \
        -fsdev "local,id=host,path=/,security_model=none,readonly=on,multidevs=remap" \
        -device "virtio-9p-pci,fsdev=host,mount_tag=host" \
        -fsdev "local,id=share,path=$share,security_model=none" \
        -device "virtio-9p-pci,fsdev=share,mount_tag=share"
}

# Whether KVM runs the guest here: /dev/kvm can be there and still fail on the guest's first
# instructions (a paravirtual one does). Asked once; the verdict is kept beside the kernel.
choose_accel() {
    if [ -n "${KV_GUEST_ACCEL:-}" ]; then echo "$KV_GUEST_ACCEL"; return; fi
    if [ -f "$kdir/accel" ]; then cat "$kdir/accel"; return; fi
    local verdict=tcg probe
    if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
        probe="$(mktemp -d)"
        write_command "$probe" true
        local args
        mapfile -t args < <(qemu_args kvm "$probe")
        timeout --kill-after=2 8 "$qemu" "${args[@]}" </dev/null >/dev/null 2>&1
        [ "$(cat "$probe/status" 2>/dev/null)" = 0 ] && verdict=kvm
        rm -rf "$probe"
    fi
    echo "$verdict" >"$kdir/accel"
    echo "$verdict"
}

# The command the guest runs, as a script in the share: where, with what environment, what.
write_command() { # SHARE COMMAND [ARG...]
    local share="$1" e
    shift
    {
        echo "cd $(printf '%q' "$PWD") || exit 125"
        echo "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8"
        echo "export KV_GUEST_SHARE=$(printf '%q' "$share")"
        for e in "${envs[@]}"; do echo "export $(printf '%q' "$e")"; done
        printf 'exec'
        printf ' %q' "$@"
        echo
    } >"$share/command.sh"
    printf 'KV_SHARE=%q\nKV_MODULES=%q\n' "$share" "$kdir/root/lib/modules" >"$share/guest.env"
}

mkdir -p "$kdir"
kdir="$(cd "$kdir" && pwd)"
exec 9>"$kdir/.lock"
flock 9
fetch_kernel
make_initramfs
accel="$(choose_accel)"
flock -u 9
if [ "$prepare_only" = 1 ]; then
    say "ready: $(cat "$kdir/release") with $accel in $kdir"
    exit 0
fi

share="$(mktemp -d "${TMPDIR:-/tmp}/kv-guest.XXXXXX")"
chmod 755 "$share"
trap 'rm -rf "$share"' EXIT
trap 'exit 130' INT TERM
write_command "$share" "$@"
mapfile -t args < <(qemu_args "$accel" "$share")
started=$(date +%s%N)
# The guest's console, without the terminal controls the firmware writes.
timeout --kill-after=5 "$timeout_s" "$qemu" "${args[@]}" </dev/null 2>&1 \
    | sed -u -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1bc//g'
code="${PIPESTATUS[0]}"
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
if [ "$code" = 124 ] || [ "$code" = 137 ]; then
    say "the guest did not finish within $timeout_s s (stopped)"
    exit 124
fi
[ "$code" = 0 ] || fail "QEMU failed with exit status $code (above)"
status="$(cat "$share/status" 2>/dev/null)"
case "$status" in
    '' | *[!0-9]*) fail "the guest ended without the command's exit status: it did not boot, or the command could not start (above)" ;;
esac
say "the guest ran for $((elapsed_ms / 1000)).$((elapsed_ms % 1000 / 100)) s with $accel; exit status $status"
exit "$status"
