#!/usr/bin/env bash
# The shard runner passes a shard's output and ending on to ctest and keeps
# the output of a shard that failed, under the entry's name, across later runs.
set -uo pipefail
runner="$1"
source "$(dirname "${BASH_SOURCE[0]}")/script_test_support.sh"
out="$work/test-output"

run() { # run <entry> <shell command>; prints what ctest would see, then the status
    "$runner" "$out" "$1" bash -c "$2"
    echo "status $?"
}
kept() { # the kept files of an entry
    find "$out" -name "$1.failed-*.log" 2>/dev/null | sort
}

expect() { # expect <entry> <command> <what ctest sees first> <status>
    local actual
    actual="$(run "$1" "$2" 2>&1)"
    [ "$(head -n 1 <<< "$actual")" = "$3" ] && [ "$(tail -n 1 <<< "$actual")" = "status $4" ] \
        || fail "$1: ctest sees '$actual'"
}
expect passing "echo fine; echo note >&2" fine 0
expect failing "echo '[  FAILED  ] A.B'; exit 3" "[  FAILED  ] A.B" 3
# A crash reaches ctest as the signal (bash reports it as 128 + its number).
expect crashing "echo before; kill -SEGV \$\$" before 139

[ -z "$(kept passing)" ] || fail "a passing shard leaves no file"
[ "$(cat "$(kept failing)")" = "[  FAILED  ] A.B" ] || fail "a failed shard's output is kept: '$(kept failing)'"
[ "$(cat "$(kept crashing)")" = "before" ] || fail "a crashed shard's output is kept: '$(kept crashing)'"
[ -z "$(find "$out" -name '*.running.log')" ] || fail "no output of a finished shard is left half-named"

# A later passing run of the same entry keeps the earlier failure.
run failing "exit 0" > /dev/null
[ -n "$(kept failing)" ] || fail "a later pass removed the kept failure"

[ "$failures" -eq 0 ] && echo "run test shard: all cases pass"
exit "$failures"
