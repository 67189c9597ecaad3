# SPDX-License-Identifier: MIT
# The end-to-end scripts' checks: each compares what a program did with what was expected, counts
# passes and failures, and the summary line ends the script with the verdict. Source it; do not
# run it.
# shellcheck shell=bash

failures=0
passes=0
# glibc's own fatal messages (a heap found corrupted, say) go to the error stream the scripts keep,
# not to a terminal.
export LIBC_FATAL_STDERR_=1

check() { # NAME EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then
        passes=$((passes + 1))
    else
        echo "FAIL $1: expected [$2], got [$3]"
        failures=$((failures + 1))
    fi
}

# Prints "N passed, N failed" and returns non-zero when anything failed.
check_summary() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}

# When a check has failed, prints each FILE that is not empty (the programs' outputs), so that the
# failure is read with what the programs said; call it before the files go.
print_outputs_if_failed() { # FILE...
    [ "$failures" -eq 0 ] && return 0
    local f
    for f in "$@"; do
        [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
    done
    return 0
}

# Waits up to 5 s for the emulator's socket SOCKET to appear; when it does not, prints the
# emulator's output LOG and ends the script as failed.
wait_for_sim() { # SOCKET LOG
    for _ in $(seq 100); do
        [ -S "$1" ] && return 0
        sleep 0.05
    done
    echo "FAIL the emulator did not start"
    cat "$2"
    exit 1
}

# Counts a pass when TEXT starts with PREFIX, else a failure under NAME.
check_starts_with() { # NAME PREFIX TEXT
    case "$3" in
        "$2"*) passes=$((passes + 1)) ;;
        *) echo "FAIL $1: expected a text starting with [$2], got [$3]"; failures=$((failures + 1)) ;;
    esac
}

# A program's own command line: --help prints the usage on standard output and exits 0, --version
# prints "NAME VERSION" there and exits 0, and BAD_ARGUMENT (when given) prints the usage on the
# error stream alone and exits 2.
check_help_and_version() { # NAME PROGRAM VERSION [BAD_ARGUMENT]
    local name="$1" program="$2" version="$3" out code scratch
    scratch="$(mktemp)"
    out=$("$program" --help 2>"$scratch"); code=$?
    check "$name --help exit code" 0 "$code"
    check_starts_with "$name --help on standard output" "usage: $name" "$out"
    check "$name --help error stream" "" "$(cat "$scratch")"
    out=$("$program" --version 2>"$scratch"); code=$?
    check "$name --version exit code" 0 "$code"
    check "$name --version" "$name $version" "$out"
    check "$name --version error stream" "" "$(cat "$scratch")"
    if [ $# -ge 4 ]; then
        out=$("$program" "$4" 2>"$scratch"); code=$?
        check "$name $4 exit code" 2 "$code"
        check "$name $4 standard output" "" "$out"
        check_starts_with "$name $4 error stream" "usage: $name" "$(cat "$scratch")"
    fi
    rm -f "$scratch"
}
