#!/usr/bin/env bash
# two_screens_run.sh "<what>" <test program> <output folder> [arguments]: runs the program
# under Xvfb and openbox on a 1366 x 768 and a 1920 x 1080 screen, each on a display of its
# own (-displayfd), so runs in parallel do not meet. A failing run keeps its logs under the
# output folder. Prints "<what> passed" or "<WHAT> FAILED".
set -u
what="$1"
program="$2"
out_root="$3"
shift 3
mkdir -p "$out_root"
source "$(dirname "$0")/x_session.sh"

for size in 1366x768 1920x1080; do
    work=$(mktemp -d "$out_root/run.$size.XXXXXX")
    start_x_session "$work" "$size" || exit 1
    QT_QPA_PLATFORM=xcb "$program" "$@" 2>&1 | tee "$work/test.log"
    status=${PIPESTATUS[0]}
    stop_x_session
    if [ "$status" -ne 0 ]; then
        echo "${what^^} FAILED on the $size screen (status $status); kept in $work"
        exit 1
    fi
    rm -rf "$work"
done
trap - EXIT
echo "$what passed"
