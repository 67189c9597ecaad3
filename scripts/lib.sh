# SPDX-License-Identifier: MIT
# Shared steps of scripts/run and scripts/test. Source it; do not run it.
# shellcheck shell=bash

KV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the project needs to build, run and test. One place, so run and test agree.
# The radio plays through the desktop's own sound server: these never install one.
KV_PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libhidapi-dev libsimpleini-dev libx11-dev libxtst-dev
    libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
    gstreamer1.0-alsa libasound2-dev
    pulseaudio-utils libpulse-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 fonts-liberation
    qt6-l10n-tools qt6-translations-l10n
    xvfb xdotool x11-utils dbus-daemon dbus-bin playerctl qt6-wayland
    locales tzdata
    appstream desktop-file-utils dpkg-dev file
    clang-format shellcheck ccache scdoc
    libcpp-httplib-dev nlohmann-json3-dev
)

# The sound servers the tests start privately (PulseAudio, and PipeWire with its session manager
# and PulseAudio server), installed by scripts/test only: Debian enables each one's user services
# on installation, so on a desktop they compete with its own server from the next login.
KV_TEST_SERVER_PACKAGES=(pulseaudio pipewire pipewire-pulse wireplumber)

# The browser that the page's tests drive (headless, through chromedriver and Selenium), installed
# by scripts/test only.
KV_TEST_BROWSER_PACKAGES=(chromium chromium-driver python3-selenium)

# The desktop's other media player that a traffic announcement pauses and plays again (mpv, with
# its MPRIS plug-in), installed by scripts/test only.
KV_TEST_PLAYER_PACKAGES=(mpv mpv-mpris)

# Debian's package checker and the manual page reader, for the install check and the manual pages'
# test, installed by scripts/test only.
KV_TEST_PACKAGE_TOOLS=(lintian man-db)

kv_log() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }

# Installs whatever of the packages named is missing; quiet when everything is there.
kv_install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    kv_log "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building and running need.
kv_ensure_packages() { kv_install_missing "${KV_PACKAGES[@]}"; }
# What the tests need besides: the sound servers they start.
kv_ensure_test_packages() {
    kv_install_missing "${KV_PACKAGES[@]}" "${KV_TEST_SERVER_PACKAGES[@]}" "${KV_TEST_BROWSER_PACKAGES[@]}" \
        "${KV_TEST_PLAYER_PACKAGES[@]}" "${KV_TEST_PACKAGE_TOOLS[@]}"
}

# The house checks, fast and first: every tracked C++ source formatted as .clang-format says,
# and shellcheck clean for every shell script (sourced files followed from the root).
kv_check_style() {
    cd "$KV_ROOT" || return 1
    local sources scripts
    mapfile -t sources < <(git ls-files '*.cpp' '*.h')
    mapfile -t scripts < <(git ls-files 'scripts/*' '*.sh' 'packaging/debian/post*')
    clang-format --dry-run --Werror "${sources[@]}" \
        || { kv_log "format with: clang-format -i \$(git ls-files '*.cpp' '*.h')"; return 1; }
    shellcheck -x "${scripts[@]}" || { kv_log "shellcheck found the problems above"; return 1; }
    kv_check_licence_lines
}

# Every source file names its licence in its first lines (the LICENSE file at the root is MIT).
kv_check_licence_lines() {
    cd "$KV_ROOT" || return 1
    local file missing=()
    while IFS= read -r file; do
        [ -f "$file" ] || continue
        head -n 5 "$file" | grep -q 'SPDX-License-Identifier: MIT' || missing+=("$file")
    done < <(git ls-files '*.cpp' '*.h' '*.py' '*.sh' '*.js' '*.css' '*.html' '*.ts' \
        'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' 'scripts/*' 'packaging/debian/post*' 'bench/fuzz_soak' \
        | grep -v '^tests/fuzz/corpus/')
    [ ${#missing[@]} -eq 0 ] && return 0
    kv_log "no 'SPDX-License-Identifier: MIT' line in the first five lines of: ${missing[*]}"
    return 1
}

# Configures (once) and builds one preset with two jobs: everything, or the targets named.
kv_build() {
    local preset="${1:-default}"
    shift || true
    cd "$KV_ROOT" || return 1
    if [ ! -f "build/$preset/build.ninja" ]; then
        cmake --preset "$preset" >/dev/null
    fi
    if [ $# -gt 0 ]; then
        cmake --build --preset "$preset" --target "$@"
    else
        cmake --build --preset "$preset"
    fi
}

# Runs a command (a shell function too) in the idle scheduling class, where it gets a core only when
# nothing else wants it; at the lowest priority of the usual class where that class is refused.
kv_idle() (
    chrt --idle --pid 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
    "$@"
)

# The fuzz targets, each built in the asan preset as build/asan/tests/fuzz/fuzz_NAME (see
# tests/fuzz/CMakeLists.txt).
# shellcheck disable=SC2034 # read by the scripts that source this file
KV_FUZZ_TARGETS=(rds_decode rds_station poll_pass hid_exchange band_file rds_capture_log
                 class_registry preset_file command rrhost_script config_ini)

# Runs every fuzz target for `seconds` of wall-clock time (kv_fuzz below), two at a time, and
# fails if any of them found a crash.
kv_fuzz_all() {
    local seconds="$1" target pid failed=0 running=()
    for target in "${KV_FUZZ_TARGETS[@]}"; do
        kv_fuzz "$target" "$seconds" &
        running+=("$!")
        if [ ${#running[@]} -ge 2 ]; then
            wait "${running[0]}" || failed=1
            running=("${running[@]:1}")
        fi
    done
    for pid in "${running[@]}"; do wait "$pid" || failed=1; done
    return "$failed"
}

# libFuzzer options of one target. The plug-in's command and script targets reach so much code
# per input that libFuzzer's entropic schedule, which counts every feature of every run, takes
# most of their time: without it they run about five times as many inputs a second.
kv_fuzz_options() {
    case "$1" in
        command | rrhost_script) echo "-entropic=0" ;;
    esac
}

# AddressSanitizer options of one target's runs. The window's target allocates some 4,500 times an
# input, most of it inside Qt, which keeps no frame pointers: ASan's fast unwinder reads garbage
# frames there, nearly every allocation's stack is new to its stack depot, and the depot grows by
# some 20 KB an input, the run slowing as it goes, until libFuzzer's 2 GB limit ends a 10-minute
# run. Keeping only the allocating frame stops that; every finding is still caught and its input
# kept, and its replay shows the whole stack of the fault.
kv_fuzz_asan_options() {
    case "$1" in
        config_ini) echo "malloc_context_size=1" ;;
    esac
}

# Sanitizer options of every sanitized run: a finding stops the program, and LeakSanitizer skips
# only the process-long allocations of the libraries listed in tests/sanitizers/lsan.supp.
kv_sanitizer_environment() {
    export UBSAN_OPTIONS="print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$KV_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
}

# Runs one fuzz target of the asan preset for `seconds` (extra arguments go to libFuzzer): it first
# replays the kept corpus tests/fuzz/corpus/NAME and the inputs that once crashed it
# (tests/fuzz/regressions/NAME), then fuzzes from them into a scratch corpus under build/asan/fuzz-runs/,
# so a run leaves the work tree as it found it. A crash input is copied under
# tests/fuzz/regressions/NAME, so it becomes a regression case, and the run fails. With
# `KV_FUZZ_MERGE_INTO_CORPUS=1` (bench/fuzz_soak) the new inputs that reach more code are then
# merged into the kept corpus: the smallest set of the old and new inputs that reaches all of it
# (-merge=1), to be looked at and committed by hand. The summary line is printed on stdout.
kv_fuzz() {
    local target="$1" seconds="$2"
    shift 2
    local kept="$KV_ROOT/tests/fuzz/regressions/$target" corpus="$KV_ROOT/tests/fuzz/corpus/$target"
    local work="$KV_ROOT/build/asan/fuzz-runs/$target"
    local fuzzer="$KV_ROOT/build/asan/tests/fuzz/fuzz_$target" options
    read -ra options <<<"$(kv_fuzz_options "$target")"
    rm -rf "$work"
    mkdir -p "$work/new" "$work/artifacts"
    local seeds=() folder
    for folder in "$corpus" "$kept"; do
        if [ -d "$folder" ]; then seeds+=("$folder"); fi
    done
    kv_sanitizer_environment
    local asan_options="${ASAN_OPTIONS:-}" extra
    extra="$(kv_fuzz_asan_options "$target")"
    if [ -n "$extra" ]; then asan_options="${asan_options:+$asan_options:}$extra"; fi
    # libFuzzer reads every folder named and writes what it finds to the first one only: the kept
    # corpus and the regressions are read, never written.
    if ! ASAN_OPTIONS="$asan_options" "$fuzzer" -max_total_time="$seconds" -artifact_prefix="$work/artifacts/" \
            -print_final_stats=1 "${options[@]}" "$@" "$work/new" "${seeds[@]}" >"$work/log" 2>&1; then
        mkdir -p "$kept"
        cp "$work"/artifacts/* "$kept/" 2>/dev/null || true
        tail -n 40 "$work/log" >&2
        kv_log "fuzz_$target found a crash; the input is kept in tests/fuzz/regressions/$target"
        return 1
    fi
    if [ "${KV_FUZZ_MERGE_INTO_CORPUS:-0}" = 1 ] && [ -n "$(ls -A "$work/new")" ]; then
        mkdir -p "$work/merged" "$corpus"
        if ASAN_OPTIONS="$asan_options" "$fuzzer" -merge=1 "${options[@]}" "$work/merged" "$corpus" "$work/new" \
                >"$work/merge.log" 2>&1 && [ -n "$(ls -A "$work/merged")" ]; then
            find "$corpus" -type f -delete
            cp "$work"/merged/* "$corpus/"
        else
            kv_log "fuzz_$target: the new inputs could not be merged (see $work/merge.log)"
        fi
    fi
    local runs per_second
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
    printf 'fuzz_%s: %s inputs in %s s, %s inputs/s\n' "$target" "${runs:-?}" "$seconds" \
        "${per_second:-?}"
}
