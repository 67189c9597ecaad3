#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What an install brings, checked from a build folder:
#   1. `cmake --install` into a staging folder puts exactly the expected files where Linux
#      expects them, and the staged host chain (rrhost, the plug-in, the radio library beside
#      rrhost) drives an emulated tuner and serves its page (rrhost --http) from the installed
#      files;
#   2. the desktop entry and the AppStream metadata pass their validators, and the udev rule
#      names the tuner's IDs and sorts before the rule that applies "uaccess";
#   3. `cpack -G DEB` builds a package holding the same files, with its dependencies declared,
#      its binaries hardened and stripped, and lintian finding no error and no warning in it;
#   4. as root (or with sudo that asks no password), the package installs on this machine, the
#      installed roadelle-radio starts off screen on an emulated tuner and keeps its settings in
#      the XDG location, and the package is removed again. Skipped, with a line saying so,
#      without root or when roadelle-radio is already installed here.
# Usage: tests/install/install_check.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: install_check.sh BUILD_DIR}" && pwd)"
work="$build/install-check"
rm -rf "$work"
mkdir -p "$work"
stage="$work/stage"

say() { printf '[install-check] %s\n' "$*" >&2; }
fail() { say "FAIL: $*"; exit 1; }
app_id=org.roadelle.RoadelleRadio
private=usr/lib/kelvorr

# Every file and link an install into /usr holds, and nothing else.
expected="usr/bin/kelvo-tuner-sim
usr/bin/kvradio
usr/bin/roadelle-radio
usr/bin/rrhost
$private/RadioModules/Kelvo/libkelvoradio.so
$private/libKelvoRR.so
$private/libkv_automation.so
$private/rrhost
usr/lib/udev/rules.d/70-kelvo-tuner.rules
usr/share/applications/$app_id.desktop
usr/share/doc/roadelle-radio/README.md
usr/share/doc/roadelle-radio/changelog.gz
usr/share/doc/roadelle-radio/copyright
$(cd "$root/docs" && find . -maxdepth 1 -name '*.md' | sed 's|^\./|usr/share/doc/roadelle-radio/docs/|')
usr/share/lintian/overrides/roadelle-radio
usr/share/man/man1/kelvo-tuner-sim.1.gz
usr/share/man/man1/kvradio.1.gz
usr/share/man/man1/roadelle-radio.1.gz
usr/share/man/man1/rrhost.1.gz
usr/share/man/man5/kelvo-band.5.gz
usr/share/man/man5/kelvorr-presets.5.gz
usr/share/icons/hicolor/scalable/apps/$app_id.svg
usr/share/kelvorr/http/app.js
usr/share/kelvorr/http/default-skin.json
usr/share/kelvorr/http/icon.svg
usr/share/kelvorr/http/index.html
usr/share/kelvorr/http/style.css
usr/share/kelvorr/http/texts.js
usr/share/metainfo/$app_id.metainfo.xml"

# ---- 1. staged install ----
say "staged install"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log"
actual="$(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)"
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] ||
    fail "staged files differ from the expected ones:$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual"))"
for program in usr/bin/kelvo-tuner-sim usr/bin/kvradio usr/bin/roadelle-radio "$private/rrhost"; do
    [ -x "$stage/$program" ] || fail "$program is not executable"
done
[ "$(readlink "$stage/usr/bin/rrhost")" = "../lib/kelvorr/rrhost" ] || fail "usr/bin/rrhost is not a link to the private rrhost"
for binary in usr/bin/kelvo-tuner-sim usr/bin/kvradio usr/bin/roadelle-radio "$private/rrhost" \
        "$private/libKelvoRR.so" "$private/RadioModules/Kelvo/libkelvoradio.so"; do
    if ldd "$stage/$binary" | grep -q 'not found'; then fail "$binary misses a library: $(ldd "$stage/$binary" | grep 'not found')"; fi
    if readelf -d "$stage/$binary" | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "$binary still points into the build folder"; fi
done

# The host chain from the staged files: rrhost started through its link in bin finds the radio
# library in its own folder, and the library drives the tuner (the tuner stores the station at
# close).
host_chain() { # PREFIX_ROOT LABEL
    local top="$1" dir="$work/$2"
    mkdir -p "$dir/bus" "$dir/cache" "$dir/config"
    export KELVO_TUNER_BUS="$dir/bus" KELVO_AUTOMATION_REGISTRY="$dir/registry" KELVO_RADIO_AUDIO=silent
    "$top/usr/bin/kelvo-tuner-sim" --bus "$dir/bus" --flash "$dir/flash" --time-scale 10 --label check \
        >"$dir/sim.log" 2>&1 &
    local sim=$!
    for _ in $(seq 100); do [ -S "$dir/bus/check.8d88-0055.sock" ] && break; sleep 0.05; done
    "$top/usr/bin/rrhost" --register "$top/$private/libKelvoRR.so" >"$dir/register.log" 2>&1 ||
        { kill "$sim"; fail "$2: rrhost --register failed: $(cat "$dir/register.log")"; }
    local out
    out="$(printf 'StartRadio\nSetActive -1\nTune 10150\nStopRadio\n' |
        "$top/usr/bin/rrhost" --cache "$dir/cache" --config "$dir/config" --var RadioDebug=1 \
            --log "$dir/host.log" 2>"$dir/host.err")" || true
    # The page, from the files installed with rrhost.
    "$top/usr/bin/rrhost" --http 127.0.0.1:0 --http-token check --cache "$dir/cache" \
        --config "$dir/config" </dev/null >"$dir/page.out" 2>"$dir/page.err" &
    local host=$! address="" served=""
    for _ in $(seq 100); do
        address="$(grep -m1 '^http://' "$dir/page.out" || true)"
        [ -n "$address" ] && break
        sleep 0.05
    done
    if [ -n "$address" ] && python3 - "$address" <<'EOF'
import json, sys, urllib.request
base = sys.argv[1].split("#")[0]
page = urllib.request.urlopen(base).read().decode()
skin = json.load(urllib.request.urlopen(urllib.request.Request(
    base + "api/skin", headers={"Authorization": "Bearer check"})))
sys.exit(0 if '<script src="app.js"' in page and skin["elements"] else 1)
EOF
    then served=1; fi
    kill -TERM "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    unset KELVO_TUNER_BUS KELVO_AUTOMATION_REGISTRY KELVO_RADIO_AUDIO
    [ "$(cat "$dir/flash" 2>/dev/null)" = 10150 ] ||
        fail "$2: the host chain did not drive the tuner; rrhost printed: $out $(cat "$dir/host.err" "$dir/host.log" 2>/dev/null)"
    [ -n "$served" ] || fail "$2: rrhost --http did not serve its page: $(cat "$dir/page.out" "$dir/page.err")"
}
host_chain "$stage" staged-chain

# ---- 2. metadata ----
say "desktop entry, AppStream metadata, udev rule"
desktop-file-validate "$stage/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$stage/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -qx "Icon=$app_id" "$stage/usr/share/applications/$app_id.desktop" || fail "the desktop entry names another icon"
grep -qx "Exec=roadelle-radio" "$stage/usr/share/applications/$app_id.desktop" || fail "the desktop entry starts another program"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$stage/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream metadata launches another desktop entry"
version="$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
grep -q "<release version=\"$version\"" "$stage/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream metadata has no release $version"
# The rule's IDs are the ones the driver looks for.
hex() { sed -n "s/.*$1 = 0x\([0-9A-Fa-f]*\);.*/\1/p" "$root/proto/kv_reports.h" | tr 'A-F' 'a-f'; }
vendor="$(hex kVendorId)" product="$(hex kProductId)"
{ [ -n "$vendor" ] && [ -n "$product" ]; } || fail "cannot read the tuner's IDs from proto/kv_reports.h"
rule="$(grep -v '^#' "$stage/usr/lib/udev/rules.d/70-kelvo-tuner.rules")"
grep -q 'SUBSYSTEM=="hidraw"' <<<"$rule" || fail "the udev rule does not match hidraw nodes"
grep -q "ATTRS{idVendor}==\"$vendor\"" <<<"$rule" || fail "the udev rule names another vendor than $vendor"
grep -q "ATTRS{idProduct}==\"$product\"" <<<"$rule" || fail "the udev rule names another product than $product"
grep -q 'TAG+="uaccess"' <<<"$rule" || fail "the udev rule does not tag the node uaccess"
# Tags must be set before 73-seat-late.rules turns "uaccess" into an access list.
rule_name="$(basename "$(ls "$stage"/usr/lib/udev/rules.d/*.rules)")"
[[ "$rule_name" < "73-seat-late.rules" ]] || fail "the udev rule $rule_name sorts after 73-seat-late.rules"

# ---- 3. the Debian package ----
say "cpack -G DEB"
rm -f "$build"/roadelle-radio_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack: $(tail -n 20 "$work/cpack.log")"
deb="$(ls "$build"/roadelle-radio_*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in gstreamer1.0-plugins-base gstreamer1.0-plugins-good qt6-wayland libqt6widgets6 \
        libqt6svg6 libqt6dbus6 libgstreamer1.0-0 libhidapi-hidraw0 libsimpleini1 libx11-6 \
        libcpp-httplib0.11; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
in_deb="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)"
[ "$in_deb" = "$(LC_ALL=C sort <<<"$expected")" ] ||
    fail "the package holds other files than the install:$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$in_deb"))"

# The package's binaries carry the distribution's hardening, read off the binaries themselves:
# immediate binding and RELRO, position-independent executables, the checked (_chk) variants of
# the C library's functions, and nothing of the tools that built them (.comment).
unpacked="$work/deb"
dpkg-deb -x "$deb" "$unpacked"
for binary in usr/bin/kelvo-tuner-sim usr/bin/kvradio usr/bin/roadelle-radio "$private/rrhost" \
        "$private/libKelvoRR.so" "$private/libkv_automation.so" "$private/RadioModules/Kelvo/libkelvoradio.so"; do
    file="$unpacked/$binary"
    # Whole outputs first: grep -q ending a pipe early would fail it under pipefail.
    dynamic="$(readelf -d "$file")" segments="$(readelf -lW "$file")" header="$(readelf -hW "$file")"
    symbols="$(readelf --dyn-syms -W "$file")" sections="$(readelf -SW "$file")"
    grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || fail "$binary is not linked with -z now"
    grep -q 'GNU_RELRO' <<<"$segments" || fail "$binary has no RELRO segment"
    grep -q 'Type:.*DYN' <<<"$header" || fail "$binary is not position-independent"
    grep -q '__[a-z_]*_chk' <<<"$symbols" || fail "$binary calls none of the C library's checked functions (_FORTIFY_SOURCE)"
    if grep -q ' \.comment ' <<<"$sections"; then fail "$binary still has a .comment section"; fi
    if grep -q ' \.symtab ' <<<"$sections"; then fail "$binary is not stripped"; fi
done

# Debian's own checker: no error and no warning, pedantic and informational tags shown. What the
# package's lintian overrides accept is listed there with its reason.
say "lintian"
lintian --pedantic -I --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian found errors or warnings in the package: $(grep -v 'running with root privileges' "$work/lintian.log")"
if grep -qE '^[EW]: ' "$work/lintian.log"; then fail "lintian: $(cat "$work/lintian.log")"; fi
grep -E '^[IP]: ' "$work/lintian.log" >&2 || true

# ---- 4. installing the package here ----
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then sudo=(sudo -n); else
        say "not root and no password-free sudo: the package is not installed here"; exit 0; fi
fi
if dpkg-query -W -f='${Status}' roadelle-radio 2>/dev/null | grep -q 'install ok installed'; then
    say "roadelle-radio is installed on this machine already: not replacing it"; exit 0
fi
[ ! -e /usr/bin/config.ini ] || fail "/usr/bin/config.ini exists before the package is installed: remove it first"
say "installing $(basename "$deb")"
remove_package() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq roadelle-radio >/dev/null 2>&1 || true
    # A settings file the installed program wrote beside itself is no package's file.
    "${sudo[@]}" rm -f /usr/bin/config.ini
}
trap remove_package EXIT
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
    >"$work/apt.log" 2>&1 || fail "the package does not install: $(tail -n 20 "$work/apt.log")"
[ -x /usr/bin/roadelle-radio ] || fail "/usr/bin/roadelle-radio is not there after installing"
host_chain "" installed-chain

# The installed window, off screen, on an emulated tuner, with a home of its own.
dir="$work/installed-window"
mkdir -p "$dir/home" "$dir/config" "$dir/runtime" "$dir/bus"
chmod 700 "$dir/runtime"
# Settings from an earlier run, which it must read from there and write back there.
mkdir -p "$dir/config/roadelle-radio"
printf '[options]\r\nvolume = 37\r\n[stations]\r\nstation_1 = 101.5\r\n' >"$dir/config/roadelle-radio/config.ini"
/usr/bin/kelvo-tuner-sim --bus "$dir/bus" --flash "$dir/flash" --label check >"$dir/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -S "$dir/bus/check.8d88-0055.sock" ] && break; sleep 0.05; done
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" \
    KELVO_TUNER_BUS="$dir/bus" KELVO_NO_AUDIO=1 QT_QPA_PLATFORM=offscreen \
    /usr/bin/roadelle-radio >"$dir/window.log" 2>&1 &
window=$!
# It opens the tuner half a second after it starts; the tuner reports each client.
sleep 3
kill -TERM "$window" 2>/dev/null || true
code=0
wait "$window" || code=$?
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
[ "$code" -eq 0 ] || fail "the installed roadelle-radio ended with $code: $(cat "$dir/window.log")"
[ -f "$dir/config/roadelle-radio/config.ini" ] ||
    fail "the installed roadelle-radio kept no settings in \$XDG_CONFIG_HOME/roadelle-radio: $(cat "$dir/window.log")"
settings="$(tr -d '\r' <"$dir/config/roadelle-radio/config.ini")"
grep -qx 'volume = 37' <<<"$settings" || fail "the settings lost their volume: $settings"
grep -qx 'station_1 = 101.5' <<<"$settings" || fail "the settings lost their first station: $settings"
grep -qx '\[global_hotkeys\]' <<<"$settings" || fail "the settings were not written back at close: $settings"
[ ! -e /usr/bin/config.ini ] || fail "the installed roadelle-radio wrote /usr/bin/config.ini"
[ "$(cat "$dir/flash" 2>/dev/null)" = 8790 ] ||
    fail "the installed roadelle-radio did not open and close the tuner (the tuner stored: $(cat "$dir/flash" 2>/dev/null))"
say "the package installed, ran and kept its settings in the XDG location; removing it"
remove_package
trap - EXIT
[ ! -e /usr/bin/roadelle-radio ] || fail "/usr/bin/roadelle-radio is still there after removing the package"
say "all install checks passed"
