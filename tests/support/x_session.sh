# Sourced by the scripts that run a program under a real X server and window manager
# (race_day.sh, two_screens_run.sh): the sanitizer settings, and an Xvfb display of its own
# with openbox on it, stopped at exit or by stop_x_session.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:suppressions=$here/asan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
x_pids=()
stop_x_session() {
    for p in "${x_pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    x_pids=()
}
trap stop_x_session EXIT

# start_x_session <work folder> <width>x<height>: Xvfb picks a free display number and
# writes it to a file; DISPLAY is set once openbox has started. Fails with the logs.
start_x_session() {
    local work="$1" size="$2"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    x_pids+=($!)
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; return 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    openbox --startup "touch $work/wm_ready" >"$work/openbox.log" 2>&1 &
    x_pids+=($!)
    for _ in $(seq 100); do [ -e "$work/wm_ready" ] && break; sleep 0.1; done
    [ -e "$work/wm_ready" ] || { echo "openbox did not start"; cat "$work/openbox.log"; return 1; }
    export XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}
