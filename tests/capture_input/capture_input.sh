#!/usr/bin/env bash
# Runs capture_input_tests under Xvfb and openbox, on a display of its own (-displayfd),
# with the server's key repeat as it comes (on). A failing run keeps its log under the
# output folder.
set -u
program="$1"
out_root="$2"
shift 2
mkdir -p "$out_root"
source "$(dirname "$0")/../support/x_session.sh"
work=$(mktemp -d "$out_root/run.XXXXXX")
start_x_session "$work" 1600x1000 || exit 1
QT_QPA_PLATFORM=xcb "$program" "$@" 2>&1 | tee "$work/test.log"
status=${PIPESTATUS[0]}
stop_x_session
trap - EXIT
if [ "$status" -ne 0 ]; then
    echo "CAPTURE INPUT FAILED (status $status); kept in $work"
    exit 1
fi
rm -rf "$work"
echo "capture input passed"
