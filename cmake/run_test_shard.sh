#!/usr/bin/env bash
# Runs one ctest entry (a shard of a test executable): its output goes to
# ctest as before and to a file beside it. A failed entry's file stays in the
# test output folder under the entry's name and the time it ended, so a rare
# failure can still be read after later runs; a passed entry leaves nothing.
# Usage: run_test_shard.sh OUTPUT_DIR ENTRY_NAME COMMAND...
set -uo pipefail
folder="$1"
entry="$2"
shift 2
mkdir -p "$folder"
running="$folder/$entry.$$.running.log"
"$@" 2>&1 | tee "$running"
status=$?
if [ "$status" -eq 0 ]; then
    rm -f "$running"
    exit 0
fi
mv -f "$running" "$folder/$entry.failed-$(date -u +%Y%m%dT%H%M%SZ).log"
# A crash is reported to ctest as the signal it was, not as an exit code.
if [ "$status" -gt 128 ]; then
    trap - "$((status - 128))" 2>/dev/null
    kill -s "$((status - 128))" $$
fi
exit "$status"
