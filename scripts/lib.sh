# Shared steps of scripts/run and scripts/test. Source it; do not run it.
# shellcheck shell=bash

KV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the project needs to build, run and test. One place, so run and test agree.
KV_PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libhidapi-dev libsimpleini-dev libx11-dev libxtst-dev
    libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
    pulseaudio pulseaudio-utils
    qt6-base-dev qt6-svg-dev libqt6svg6 fonts-liberation
    xvfb xdotool x11-utils dbus-daemon dbus-bin playerctl qt6-wayland
    locales
    appstream desktop-file-utils dpkg-dev file
    clang-format shellcheck
)

kv_log() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }

# Installs whatever of KV_PACKAGES is missing; quiet when everything is there.
kv_ensure_packages() {
    local missing=() pkg
    for pkg in "${KV_PACKAGES[@]}"; do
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

# Runs one fuzz target of the fuzz preset for a bounded time, starting from the inputs kept
# under tests/fuzz/regressions/. A crash input is copied there, so it becomes a regression case,
# and the run fails.
kv_fuzz() {
    local target="$1" seconds="$2"
    local kept="$KV_ROOT/tests/fuzz/regressions/$target"
    local work="$KV_ROOT/build/fuzz/run-$target"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -n "$kept"/* "$work/corpus/" 2>/dev/null || true
    if ! "$KV_ROOT/build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
            -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" \
            >"$work/log" 2>&1; then
        cp "$work"/artifacts/* "$kept/" 2>/dev/null || true
        tail -n 40 "$work/log" >&2
        kv_log "fuzz_$target found a crash; the input is kept in tests/fuzz/regressions/$target"
        return 1
    fi
    kv_log "fuzz_$target: $(grep -E 'Done [0-9]+ runs' "$work/log" | tail -n 1)"
}
