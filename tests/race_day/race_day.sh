#!/usr/bin/env bash
# The race day (race_day_driver.cpp) under Xvfb with openbox: the day's phase until the
# program is killed during a capture, the phase that starts it again, then a start in
# marathon mode, after a start with a damaged lane setting. Each run has
# its own X display and data folder, kept under the output folder when it fails.
set -u
driver="$1"
out_root="$2"
mkdir -p "$out_root"
work=$(mktemp -d "$out_root/run.XXXXXX")
source "$(dirname "$0")/../support/x_session.sh"
start_x_session "$work" 1600x1000 || exit 1

export QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME"
export LC_ALL=C.UTF-8

# The day, until the program holds a capture; then it is killed as by a power cut.
"$driver" --phase day --out "$work" &
day=$!
x_pids+=($day)
# Waited for as long as the day takes (ctest's timeout bounds the whole), never a fixed
# time: the sanitizer build on a loaded machine takes minutes to get there.
for _ in $(seq 9000); do
    [ -e "$work/capturing" ] && break
    kill -0 "$day" 2>/dev/null || break
    sleep 0.1
done
if [ ! -e "$work/capturing" ]; then
    wait "$day"
    echo "the day ended (status $?) before the capture to kill; kept in $work"
    trap - EXIT; stop_x_session; exit 1
fi
kill -KILL "$day"
wait "$day" 2>/dev/null

# The Lanes setting damaged for one start, then as it was.
ini_file=$(find "$XDG_DATA_HOME" -name Kelpwave_HDMI.ini | head -n1)
for phase in recovery damaged_lanes marathon; do
    if [ "$phase" = damaged_lanes ]; then
        [ -n "$ini_file" ] || { echo "no settings file under $XDG_DATA_HOME; kept in $work"; trap - EXIT; stop_x_session; exit 1; }
        grep -a '^Lanes=' "$ini_file" >"$work/lanes_before"
        sed -i 's/^Lanes=[^[:cntrl:]]*/Lanes=garbage/' "$ini_file"
    fi
    "$driver" --phase $phase --out "$work"
    status=$?
    if [ "$phase" = damaged_lanes ]; then
        before=$(tr -d '\r\n' <"$work/lanes_before")
        sed -i "s|^Lanes=garbage|${before}|" "$ini_file"
    fi
    if [ $status -ne 0 ]; then
        echo "$phase ended with status $status; kept in $work"
        trap - EXIT; stop_x_session; exit $status
    fi
done
stop_x_session
trap - EXIT
rm -rf "$work"
exit 0
