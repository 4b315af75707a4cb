#!/usr/bin/env bash
# The build picks clang 19 when no compiler is named, and a configure with a
# GCC older than 13 stops with the reason (its coroutine faults).
set -euo pipefail
cmake_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/script_test_support.sh"

mkdir -p "$work/project"
echo "int main() { return 0; }" > "$work/project/main.cpp"
cat > "$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
list(APPEND CMAKE_MODULE_PATH "$cmake_dir")
include(TrameloToolchain)
project(CompilerChoice LANGUAGES C CXX)
tramelo_refuse_faulty_compilers()
message(STATUS "compiler: \${CMAKE_CXX_COMPILER_ID} \${CMAKE_CXX_COMPILER_VERSION}")
CMAKE

if command -v clang++-19 > /dev/null; then
    if env -u CXX -u CC cmake -S "$work/project" -B "$work/default" > "$work/default.log" 2>&1; then
        grep -q "compiler: Clang 19" "$work/default.log" || fail "a configure with no compiler named picks clang 19: $(grep 'compiler:' "$work/default.log")"
    else
        fail "a configure with no compiler named succeeds: $(cat "$work/default.log")"
    fi
fi

gcc_version="$(g++ -dumpversion 2>/dev/null || echo 0)"
if [ "${gcc_version%%.*}" -lt 13 ] && command -v g++ > /dev/null; then
    if cmake -S "$work/project" -B "$work/gcc" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc > "$work/gcc.log" 2>&1; then
        fail "a configure with GCC $gcc_version is refused"
    else
        grep -q "co_await twice" "$work/gcc.log" || fail "the refusal says why: $(cat "$work/gcc.log")"
    fi
fi
exit "$failures"
