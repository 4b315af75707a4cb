#!/usr/bin/env bash
# The together runner starts the tests of every executable it is given at
# once, each in a process of its own that knows every other as a party, names
# each results file after its executable, and ends with the first failed
# test's status. Drives it with stand-in executables; runs no real test.
set -uo pipefail
runner="$1"
source "$(dirname "${BASH_SOURCE[0]}")/script_test_support.sh"

# stand_in <name> <listing>: lists as --gtest_list_tests does; a run records
# its filter, its parties and its results file, waits until every party has
# started (so the runs overlap), and fails for a test named Fails.
stand_in() {
    cat > "$work/$1" <<SH
#!/usr/bin/env bash
if [ "\$1" = "--gtest_list_tests" ]; then printf '$2'; exit 0; fi
test="\${1#--gtest_filter=}"
echo "\$test \$TRAMELO_TOGETHER_PARTIES \${2#--gtest_output=xml:}" > "$work/ran.\$test"
for party in \${TRAMELO_TOGETHER_PARTIES//:/ }; do
    until [ -e "$work/ran.\$party" ]; do sleep 0.01; done
done
echo "output of \$test"
[ "\$test" != "B.Fails" ] || exit 3
SH
    chmod +x "$work/$1"
}
stand_in first 'A.\n  One\n  Two\n'
stand_in second 'B.\n  Three\n'
stand_in failing 'B.\n  Fails\n'

output="$(timeout 20 "$runner" "$work/xml" "$work/first" 'A.*' "$work/second" 'B.*')"
status=$?
[ "$status" -eq 0 ] || fail "passing tests of two executables end with 0, not $status"
[ "$output" = $'output of A.One\noutput of A.Two\noutput of B.Three' ] || fail "the outputs follow in listed order: '$output'"
[ "$(cat "$work/ran.B.Three")" = "B.Three A.One:A.Two:B.Three $work/xml/second.B.Three.xml" ] \
    || fail "a test knows every executable's tests as parties and names its results after its executable: '$(cat "$work/ran.B.Three")'"

rm -f "$work"/ran.*
timeout 20 "$runner" "$work/xml" "$work/failing" 'B.*' "$work/first" 'A.*' > /dev/null
status=$?
[ "$status" -eq 3 ] || fail "a failed test's status is the runner's, not $status"

# Listing nothing, as an executable does for a filter that selects no test.
cat > "$work/empty" <<'SH'
#!/usr/bin/env bash
exit 0
SH
chmod +x "$work/empty"
timeout 20 "$runner" "$work/xml" "$work/first" 'A.*' "$work/empty" 'None.*' > /dev/null 2>&1
[ "$?" -eq 1 ] || fail "a filter that selects nothing is an error"
timeout 20 "$runner" "$work/xml" "$work/first" > /dev/null 2>&1
[ "$?" -eq 2 ] || fail "an executable without its filter is a usage error"

[ "$failures" -eq 0 ] && echo "run tests together: all cases pass"
exit "$failures"
