#!/usr/bin/env bash
# Runs an X-driven test program under Xvfb and openbox on a 1600 x 1000 screen (or the
# size in KW_X_SCREEN, as 1366x768), on a display of its own (-displayfd), with the
# server's key repeat as it comes (on).
# Usage: x_test_run.sh "<what>" <program> <output folder> [args]; prints
# "<what> passed", or "<WHAT> FAILED" and keeps the run's log under the output folder.
set -u
what="$1"
program="$2"
out_root="$3"
shift 3
mkdir -p "$out_root"
source "$(dirname "$0")/x_session.sh"
work=$(mktemp -d "$out_root/run.XXXXXX")
start_x_session "$work" "${KW_X_SCREEN:-1600x1000}" || exit 1
QT_QPA_PLATFORM=xcb "$program" "$@" 2>&1 | tee "$work/test.log"
status=${PIPESTATUS[0]}
stop_x_session
trap - EXIT
if [ "$status" -ne 0 ]; then
    echo "${what^^} FAILED (status $status); kept in $work"
    exit 1
fi
rm -rf "$work"
echo "$what passed"
