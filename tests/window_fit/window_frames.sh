#!/usr/bin/env bash
# Runs window_frames_tests under Xvfb and openbox on a 1366 x 768 and a 1920 x 1080
# screen, each on a display of its own (-displayfd), so runs in parallel do not meet.
# A failing run keeps its logs under the output folder.
set -u
program="$1"
out_root="$2"
shift 2
mkdir -p "$out_root"
here=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:suppressions=$here/asan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    pids=()
}
trap cleanup EXIT

for size in 1366x768 1920x1080; do
    work=$(mktemp -d "$out_root/run.$size.XXXXXX")
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    openbox --startup "touch $work/wm_ready" >"$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -e "$work/wm_ready" ] && break; sleep 0.1; done
    [ -e "$work/wm_ready" ] || { echo "openbox did not start"; cat "$work/openbox.log"; exit 1; }
    export XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    QT_QPA_PLATFORM=xcb "$program" "$@" 2>&1 | tee "$work/test.log"
    status=${PIPESTATUS[0]}
    cleanup
    if [ "$status" -ne 0 ]; then
        echo "WINDOW FRAMES FAILED on the $size screen (status $status); kept in $work"
        exit 1
    fi
    rm -rf "$work"
done
trap - EXIT
echo "window frames passed"
