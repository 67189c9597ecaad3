#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages as a reader gets them: each built page renders with man(1) without a warning
# and holds its NAME and DESCRIPTION; each program's page names every option its --help lists, so
# that a new option cannot be left out of its page.
# Usage: tests/install/man_pages_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?usage: man_pages_test.sh BUILD_DIR}" && pwd)"
pages="$build/docs/man"
failed=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failed=1; }

for page in roadelle-radio.1 kvradio.1 rrhost.1 kelvo-tuner-sim.1 kelvo-band.5 kelvorr-presets.5; do
    [ -s "$pages/$page.gz" ] || { fail "$page.gz was not built"; continue; }
    rendered="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$pages/$page.gz" 2>"$pages/$page.warnings")" ||
        { fail "man -l $page failed: $(cat "$pages/$page.warnings")"; continue; }
    [ ! -s "$pages/$page.warnings" ] || fail "man -l $page warns: $(cat "$pages/$page.warnings")"
    name="${page%.*}"
    grep -q "^NAME" <<<"$rendered" || fail "$page has no NAME section"
    grep -qE "^ +$name - " <<<"$rendered" || fail "$page's NAME does not name $name"
    grep -q "^DESCRIPTION" <<<"$rendered" || fail "$page has no DESCRIPTION section"
done

# Every option a program's usage names is in its page.
check_options() { # PAGE PROGRAM
    local page="$1" program="$2" usage option
    usage="$("$program" --help 2>&1 || true)"
    local text
    text="$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$pages/$page.gz" 2>/dev/null)"
    while read -r option; do
        grep -qF -- "$option" <<<"$text" || fail "$page does not mention $option, which $(basename "$program") --help lists"
    done < <(grep -oE -- '--[a-z][a-z-]+' <<<"$usage" | sort -u)
}
check_options kvradio.1 "$build/tools/kvradio"
check_options rrhost.1 "$build/host/rrhost"
check_options kelvo-tuner-sim.1 "$build/sim/kelvo-tuner-sim"
exit "$failed"
