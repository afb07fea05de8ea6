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
here=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
openbox --startup "touch $work/wm_ready" >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/wm_ready" ] && break; sleep 0.1; done
[ -e "$work/wm_ready" ] || { echo "openbox did not start"; cat "$work/openbox.log"; exit 1; }

export QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export LC_ALL=C.UTF-8

# The day, until the program holds a capture; then it is killed as by a power cut.
"$driver" --phase day --out "$work" &
day=$!
pids+=($day)
for _ in $(seq 1800); do
    [ -e "$work/capturing" ] && break
    kill -0 "$day" 2>/dev/null || break
    sleep 0.1
done
if [ ! -e "$work/capturing" ]; then
    wait "$day"
    echo "the day ended (status $?) before the capture to kill; kept in $work"
    trap - EXIT; cleanup; exit 1
fi
kill -KILL "$day"
wait "$day" 2>/dev/null

# The Lanes setting damaged for one start, then as it was.
ini_file=$(find "$XDG_DATA_HOME" -name Kelpwave_HDMI.ini | head -n1)
for phase in recovery damaged_lanes marathon; do
    if [ "$phase" = damaged_lanes ]; then
        [ -n "$ini_file" ] || { echo "no settings file under $XDG_DATA_HOME; kept in $work"; trap - EXIT; cleanup; exit 1; }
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
        trap - EXIT; cleanup; exit $status
    fi
done
cleanup
trap - EXIT
rm -rf "$work"
exit 0
