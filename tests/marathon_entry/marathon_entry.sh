#!/usr/bin/env bash
# Runs marathon_entry_tests under Xvfb and openbox on a 1366 x 768 and a 1920 x 1080 screen,
# each on a display of its own (-displayfd). A failing run keeps its log under the output
# folder. Prints "marathon entry passed" or "MARATHON ENTRY FAILED".
set -u
program="$1"
out_root="$2"
shift 2
mkdir -p "$out_root"
source "$(dirname "$0")/../support/x_session.sh"

for size in 1366x768 1920x1080; do
    work=$(mktemp -d "$out_root/run.$size.XXXXXX")
    start_x_session "$work" "$size" || exit 1
    QT_QPA_PLATFORM=xcb "$program" "$@" 2>&1 | tee "$work/test.log"
    status=${PIPESTATUS[0]}
    stop_x_session
    if [ "$status" -ne 0 ]; then
        echo "MARATHON ENTRY FAILED on the $size screen (status $status); kept in $work"
        exit 1
    fi
    rm -rf "$work"
done
trap - EXIT
echo "marathon entry passed"
