# The end-to-end scripts' checks: each compares what a program did with what was expected, counts
# passes and failures, and the summary line ends the script with the verdict. Source it; do not
# run it.
# shellcheck shell=bash

failures=0
passes=0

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
