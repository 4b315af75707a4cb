#!/usr/bin/env bash
# Runs the tests that filters select, of one executable or several, each in a
# process of its own, all started at once: tests that measure the program (at
# rest, or against the clock), side by side instead of one after another. They meet at points in a
# private folder (tests/support/started_together.h), so that no test's
# start-up falls into another's measurement. A process that has ended has
# passed every point: no test waits for one that failed or crashed. Each
# test's output follows the others' once all have ended, in the order they are
# listed; the status is the first failed test's, else 0.
# Usage: run_tests_together.sh XML_DIR EXECUTABLE FILTER [EXECUTABLE FILTER]...
#   (each test writes its results to XML_DIR/<executable's name>.<test>.xml)
set -uo pipefail
xml_dir="$1"
shift
if [ "$#" -eq 0 ] || [ $(($# % 2)) -ne 0 ]; then
    echo "usage: run_tests_together.sh XML_DIR EXECUTABLE FILTER [EXECUTABLE FILTER]..." >&2
    exit 2
fi

tests=()
declare -A executable_of=()
while [ "$#" -gt 0 ]; do
    executable="$1"
    filter="$2"
    shift 2
    if ! listing="$("$executable" --gtest_list_tests "--gtest_filter=$filter" 2>&1)"; then
        printf '%s\n' "$listing"
        exit 1
    fi
    suite=""
    matched=0
    while IFS= read -r line; do
        # A parameterised test's line ends in a comment with its parameter.
        line="${line%%  #*}"
        if [[ "$line" =~ ^\ \ ([^ ]+) ]]; then
            test="$suite${BASH_REMATCH[1]}"
            tests+=("$test")
            executable_of["$test"]="$executable"
            matched=$((matched + 1))
        elif [[ "$line" =~ ^([^ ].*\.)$ ]]; then
            suite="${BASH_REMATCH[1]}"
        fi
    done <<< "$listing"
    if [ "$matched" -eq 0 ]; then
        echo "run_tests_together.sh: no test of $executable matches $filter" >&2
        exit 1
    fi
done

folder="$(mktemp -d "${TMPDIR:-/tmp}/tramelo-together.XXXXXX")" || exit 1
declare -A test_of=()
trap 'rm -rf "$folder"' EXIT
# Stopped (a timeout, ^C): the tests go too, rather than waiting at a point.
trap 'kill "${!test_of[@]}" 2>/dev/null; exit 143' TERM INT
# A test's name with '/' (a parameterised one) names a file too.
file_of() { printf '%s' "${1//\//-}"; }

export TRAMELO_TOGETHER_FOLDER="$folder"
TRAMELO_TOGETHER_PARTIES="$(IFS=:; printf '%s' "${tests[*]}")"
export TRAMELO_TOGETHER_PARTIES
for test in "${tests[@]}"; do
    executable="${executable_of[$test]}"
    "$executable" "--gtest_filter=$test" "--gtest_output=xml:$xml_dir/$(basename "$executable").$(file_of "$test").xml" \
        > "$folder/$(file_of "$test").log" 2>&1 &
    test_of[$!]="$test"
done

declare -A status_of=()
# Notes the test of a process as ended: its status, and the mark its parties look for.
ended_with() {
    local test="${test_of[$1]}"
    unset "test_of[$1]"
    status_of["$test"]=$2
    : > "$folder/$(file_of "$test").ended"
}
while [ "${#status_of[@]}" -lt "${#tests[@]}" ]; do
    ended=""
    wait -n -p ended "${!test_of[@]}"
    status=$?
    if [ -n "${ended:-}" ]; then
        ended_with "$ended" "$status"
        continue
    fi
    # Now and then wait -n comes back naming no process (it leaves the
    # variable unset) though one has ended: each ended one is taken by its
    # own wait. One still a zombie is left to the next wait -n.
    collected=0
    for pid in "${!test_of[@]}"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            ended_with "$pid" $?
            collected=1
        fi
    done
    [ "$status" -ne 127 ] || [ "$collected" -eq 1 ] || break
done

status=0
for test in "${tests[@]}"; do
    cat "$folder/$(file_of "$test").log"
    if [ "${status_of[$test]:-0}" -gt 128 ]; then
        echo "run_tests_together.sh: $test ended by signal $((status_of[$test] - 128))"
    fi
    if [ "$status" -eq 0 ] && [ "${status_of[$test]:-1}" -ne 0 ]; then
        status="${status_of[$test]:-1}"
    fi
done
exit "$status"
