#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# shellcheck shell=dash
# The guest's first process (the initramfs's /init, made by run_in_guest.sh): mounts the host's
# root read-only under a tmpfs overlay, loads the kernel's USB gadget, HID and sound drivers, runs
# the command that run_in_guest.sh left in the share as root in that root, writes its exit status
# into the share and powers the guest off. Whatever fails here is said on the console, and the
# missing status file tells the host that the command never ran.
bb=/bin/busybox
say() { echo "guest: $*"; }
halt() {
    $bb sync
    $bb poweroff -f
}
die() {
    say "$*"
    halt
}

$bb mount -t proc proc /proc
$bb mount -t sysfs sysfs /sys
$bb mount -t devtmpfs devtmpfs /dev
for m in $($bb cat /modules/order); do
    $bb insmod "/modules/$m.ko" || die "cannot load $m"
done
# msize: 9p's largest message; the default of 8 KB makes every larger read a round of messages.
$bb mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 host /host \
    || die "cannot mount the host's root"
$bb mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 share /share || die "cannot mount the share"
# shellcheck source=/dev/null # written by run_in_guest.sh
. /share/guest.env
[ -n "$KV_SHARE" ] || die "the share names no folder"

$bb mount -t tmpfs -o mode=0755 tmpfs /rw
$bb mkdir -p /rw/upper /rw/work
$bb mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work overlay /newroot \
    || die "cannot lay the overlay over the host's root"
r=/newroot
$bb mount -t proc proc $r/proc
$bb mount -t sysfs sysfs $r/sys
$bb mount -t devtmpfs devtmpfs $r/dev
$bb mkdir -p $r/dev/pts $r/dev/shm
$bb mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts $r/dev/pts
$bb mount -t tmpfs -o mode=1777 tmpfs $r/dev/shm
$bb mount -t tmpfs -o mode=0755 tmpfs $r/run
$bb mount -t tmpfs -o mode=1777 tmpfs $r/tmp
$bb mkdir -p "$r$KV_SHARE"
$bb mount --move /share "$r$KV_SHARE"

# The unpacked kernel's modules, for this first process (the kernel's own module requests run
# /sbin/modprobe here) and for the commands.
release="$($bb sed -n 's/.*kv\.release=\([^ ]*\).*/\1/p' /proc/cmdline)"
$bb mkdir -p /lib/modules /sbin $r/lib/modules
$bb mount --bind "$r$KV_MODULES" /lib/modules || die "cannot find the kernel's modules at $KV_MODULES"
$bb mount --bind "$r$KV_MODULES" $r/lib/modules
$bb ln -sf /bin/busybox /sbin/modprobe
[ -f "/lib/modules/$release/modules.dep" ] || die "no module list for $release"
for m in configfs libcomposite usb_f_hid dummy_hcd usbhid hid_generic snd_aloop; do
    $bb modprobe "$m" || die "cannot load $m"
done
$bb mount -t configfs configfs $r/sys/kernel/config || die "cannot mount configfs"
$bb hostname guest

$bb chroot $r /bin/sh "$KV_SHARE/command.sh" </dev/console >/dev/console 2>&1
echo "$?" >"$r$KV_SHARE/status"
halt
