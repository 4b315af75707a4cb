#!/usr/bin/env bash
# Which sources scripts/edited-sources names, in a throwaway checkout.
set -euo pipefail
script="$1"
source "$(dirname "${BASH_SOURCE[0]}")/script_test_support.sh"

expect() {
    local what="$1" expected="$2" actual="$3"
    if [ "$expected" != "$actual" ]; then
        printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$what" "$expected" "$actual"
        failures=$((failures + 1))
    fi
}

repo="$work/repo"
git init -q "$repo"
git -C "$repo" config user.email test@example.invalid
git -C "$repo" config user.name test
mkdir -p "$repo/dir"
touch "$repo/a.cpp" "$repo/b.cpp" "$repo/dir/c.cpp" "$repo/h.h"
git -C "$repo" add .
git -C "$repo" commit -qm initial

expect "a clean checkout" "" "$("$script" "$repo")"

echo '// edit' >> "$repo/a.cpp"                 # changed, not staged
git -C "$repo" mv dir/c.cpp dir/d.cpp          # renamed: the new name is built
git -C "$repo" rm -q b.cpp                     # deleted: nothing to build
mkdir -p "$repo/new"
touch "$repo/new/e.cpp" "$repo/with space.cpp" # new, untracked
touch "$repo/semi;colon.cpp"                   # cannot go into a CMake list
echo '// edit' >> "$repo/h.h"                  # not a source
expect "edits, a rename, a deletion and new files" \
    "$(printf '%s\n' a.cpp dir/d.cpp new/e.cpp 'with space.cpp')" "$("$script" "$repo")"

expect "more edited sources than the limit" "" "$(TRAMELO_ISOLATE_LIMIT=3 "$script" "$repo")"
expect "outside a checkout" "" "$("$script" "$work")"

# With a base file: sources stay apart after they are committed, until more
# than the limit differ from the base.
base_file="$work/unity-base"
first="$(git -C "$repo" rev-parse HEAD)"
git -C "$repo" add -A
git -C "$repo" commit -qm edits
second="$(git -C "$repo" rev-parse HEAD)"
expect "a new base file names the last commit" "" "$("$script" "$repo" "$base_file")"
expect "the base written" "$second" "$(cat "$base_file")"

echo "$first" > "$base_file"
expect "committed sources stay apart from the base's batches" \
    "$(printf '%s\n' a.cpp dir/d.cpp new/e.cpp 'with space.cpp')" "$("$script" "$repo" "$base_file")"
expect "the base kept" "$first" "$(cat "$base_file")"
expect "without a base file only the last commit counts" "" "$("$script" "$repo")"

echo '// edit' >> "$repo/new/e.cpp"
expect "more than the limit since the base moves it to the last commit" \
    "new/e.cpp" "$(TRAMELO_ISOLATE_LIMIT=3 "$script" "$repo" "$base_file")"
expect "the base moved" "$second" "$(cat "$base_file")"

echo "not a commit" > "$base_file"
expect "an unknown base counts as the last commit" "new/e.cpp" "$("$script" "$repo" "$base_file")"
expect "an unknown base rewritten" "$second" "$(cat "$base_file")"

[ "$failures" -eq 0 ] && echo "edited-sources: all cases pass"
exit "$failures"
