#!/usr/bin/env bash
# A source named in TRAMELO_UNITY_ISOLATE leaves its unity batch and compiles
# alone; the rest of its batch compiles in small batches balanced by size
# meanwhile, while every other batch stays byte for byte as it was (so nothing
# else recompiles). Configures a small project with the tree's unity rules;
# builds nothing.
set -euo pipefail
cmake_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/script_test_support.sh"

mkdir -p "$work/project/src"
for n in 01 02 03 04 05 06 07 08 09 10; do
    echo "int source$n() { return $n; }" > "$work/project/src/s$n.cpp"
done
# Two large neighbours of the source isolated below, listed next to each
# other, the fifth the larger.
printf 'int large05[] = { %s0 };\n' "$(printf '0, %.0s' $(seq 1 400))" >> "$work/project/src/s05.cpp"
printf 'int large07[] = { %s0 };\n' "$(printf '0, %.0s' $(seq 1 300))" >> "$work/project/src/s07.cpp"
cat > "$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(UnityIsolation LANGUAGES CXX)
list(APPEND CMAKE_MODULE_PATH "$cmake_dir")
include(TrameloUnityBuild)
file(GLOB sources "\${CMAKE_SOURCE_DIR}/src/*.cpp")
add_library(lib STATIC \${sources})
tramelo_batch_all_targets()
CMAKE

configure() {
    cmake -S "$work/project" -B "$work/build" -G Ninja -DTRAMELO_UNITY_BATCH_SIZE=4 -DTRAMELO_UNITY_SPLIT_SIZE=2 \
        -DTRAMELO_UNITY_ISOLATE="$1" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
}
compiled_batches() {
    grep -o 'unity/lib_[0-9a-z_]*\.cpp\.o:' "$work/build/build.ninja" | sed 's/.*unity\/\(lib_[0-9a-z_]*\)\.cpp.*/\1/' | sort | tr '\n' ' '
}
compiled_alone() {
    grep -o 'lib.dir/src/s[0-9]*\.cpp\.o:' "$work/build/build.ninja" | sed 's/.*\/\(s[0-9]*\).*/\1/' | sort | tr '\n' ' '
}

configure ""
cp -r "$work/build/unity" "$work/batched"
[ "$(cat "$work/batched/lib_1.cpp")" = "$(printf '#include "src/s%s.cpp"\n' 05 06 07 08)" ] \
    || fail "the second batch holds the fifth to the eighth source"
[ -z "$(compiled_alone)" ] || fail "nothing compiles alone before isolation: $(compiled_alone)"

configure "src/s06.cpp"
[ "$(compiled_batches)" = "lib_0 lib_1_part0 lib_1_part1 lib_2 " ] \
    || fail "the isolated source's batch is split, the others are kept: '$(compiled_batches)'"
[ "$(cat "$work/build/unity/lib_1_part0.cpp")" = "$(printf '#include "src/s%s.cpp"\n' 05)" ] \
    && [ "$(cat "$work/build/unity/lib_1_part1.cpp")" = "$(printf '#include "src/s%s.cpp"\n' 07 08)" ] \
    || fail "the rest of the isolated source's batch is dealt by size into batches of two, the large sources apart"
for batch in lib_0.cpp lib_2.cpp; do
    cmp -s "$work/batched/$batch" "$work/build/unity/$batch" || fail "$batch changed when another batch's source was isolated"
done
[ "$(compiled_alone)" = "s06 " ] || fail "the isolated source compiles alone: '$(compiled_alone)'"

# A batch whose every source is isolated is left out rather than compiled empty.
configure "src/s09.cpp;src/s10.cpp"
[ "$(compiled_batches)" = "lib_0 lib_1 " ] || fail "a batch with every source isolated is still compiled: '$(compiled_batches)'"
[ "$(compiled_alone)" = "s09 s10 " ] || fail "both isolated sources compile alone: '$(compiled_alone)'"

configure ""
[ "$(compiled_batches)" = "lib_0 lib_1 lib_2 " ] || fail "the whole batches return once nothing is isolated: '$(compiled_batches)'"
for batch in lib_0.cpp lib_1.cpp lib_2.cpp; do
    cmp -s "$work/batched/$batch" "$work/build/unity/$batch" || fail "$batch is not as it was once nothing is isolated"
done

[ "$failures" -eq 0 ] && echo "unity isolation: all cases pass"
exit "$failures"
