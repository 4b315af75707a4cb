#!/usr/bin/env bash
# Each ctest entry's COST is the summed last time of the tests its shard runs
# (GoogleTest gives the i-th test to shard i modulo the shard count), so the
# order ctest starts entries in follows a shard whose tests changed at once.
# Drives the shards script with a stand-in executable; runs no real test.
set -euo pipefail
script="$1"
source "$(dirname "${BASH_SOURCE[0]}")/script_test_support.sh"

# Lists the tests as --gtest_list_tests does: the run-alone suite for its
# filter, the others for the shards' filter.
cat > "$work/tests" <<SH
#!/usr/bin/env bash
if [ "\$2" = "--gtest_filter=Alone.*" ]; then printf 'Alone.\\n  Window\\n'; else cat "$work/listing"; fi
SH
chmod +x "$work/tests"
mkdir -p "$work/results"

list() {
    printf '%s\n' "$@" > "$work/listing"
}
result() { # result <entry> <suite.test=seconds>...
    {
        echo '<testsuites tests="1" name="AllTests">'
        for each in "${@:2}"; do
            local name="${each%%=*}"
            printf '    <testcase name="%s" file="t.cpp" line="1" status="run" result="completed" time="%s" timestamp="2026-01-01T00:00:00" classname="%s" />\n' \
                "${name#*.}" "${each#*=}" "${name%%.*}"
        done
        echo '</testsuites>'
    } > "$work/results/$1.xml"
}
shard() { # shard [more -D settings]
    cmake -D "EXECUTABLE=$work/tests" -D TARGET=t -D "WORKING_DIR=$work" -D "CTEST_FILE=$work/ctest.cmake" \
        -D "XML_DIR=$work/results" -D "TIMES_FILE=$work/times.cmake" -D TESTS_PER_SHARD=2 -D PROCESSORS=2 -D TIMEOUT=60 \
        -D "ALONE=Alone.*" "$@" -P "$script" > "$work/shard.log" 2>&1 || { cat "$work/shard.log"; exit 1; }
}
costs() { # each entry's name and COST ("-" without one), one per line
    sed -n 's/^set_tests_properties(\[==\[\([^]]*\)\]==\].*/\1 &/p' "$work/ctest.cmake" \
        | sed 's/ set_tests_properties.* COST \([0-9.]*\).*/ \1/; s/ set_tests_properties.*/ -/' | tr '\n' ' '
}

list 'A.' '  One' '  Two' 'Every/P.  # TypeParam = int' '  Case/0  # GetParam() = 4' '  Case/1  # GetParam() = <0A-0B; 0C>'
shard
[ "$(costs)" = "t.Alone.* - t.shard-1-of-2 - t.shard-2-of-2 - " ] \
    || fail "before any run no entry has a cost, ctest estimates: '$(costs)'"

result t.Alone.* Alone.Window=0.7
result t.shard-1-of-2 A.One=1.5 Every/P.Case/0=0.029
result t.shard-2-of-2 A.Two=12 Every/P.Case/1=0
shard
[ "$(costs)" = "t.Alone.* 0.700 t.shard-1-of-2 1.529 t.shard-2-of-2 12.000 " ] \
    || fail "each entry costs its tests' summed times: '$(costs)'"
[ -z "$(ls "$work/results")" ] || fail "the results of the earlier sharding are removed"

shard
[ "$(costs)" = "t.Alone.* 0.700 t.shard-1-of-2 1.529 t.shard-2-of-2 12.000 " ] \
    || fail "a build without a run since keeps the last times: '$(costs)'"

# A new first test and a third shard move every later test to the next shard.
list 'A.' '  Zero' '  One' '  Two' 'Every/P.  # TypeParam = int' '  Case/0' '  Case/1'
shard
[ "$(costs)" = "t.Alone.* 0.700 t.shard-1-of-3 0.029 t.shard-2-of-3 1.500 t.shard-3-of-3 12.000 " ] \
    || fail "costs follow the tests into their new shards, an unknown test adds nothing: '$(costs)'"

result t.shard-2-of-3 A.One=0 Every/P.Case/1=0
shard
[ "$(costs)" = "t.Alone.* 0.700 t.shard-1-of-3 0.029 t.shard-2-of-3 0.001 t.shard-3-of-3 12.000 " ] \
    || fail "a shard of instant tests still has a cost (0 would leave it to ctest): '$(costs)'"

# Every entry, the run-alone one too, takes the slots it is given (the
# AddressSanitizer build gives an entry its memory's worth).
slots() { grep -o 'PROCESSORS [0-9]*' "$work/ctest.cmake" | sort | uniq -c | sed 's/^ *//' | tr '\n' ' '; }
[ "$(slots)" = "4 PROCESSORS 2 " ] || fail "every entry takes the slots given: '$(slots)'"
shard -D PROCESSORS=12
[ "$(slots)" = "4 PROCESSORS 12 " ] || fail "every entry, the run-alone one too, takes the figure: '$(slots)'"

[ "$failures" -eq 0 ] && echo "test shard costs: all cases pass"
exit "$failures"
