#!/usr/bin/env bash
# The program starts and keeps running until it is told to stop: as built with an
# empty settings file, and as a development run whose settings hold a damaged number.
set -u
exe="$1"
export QT_QPA_PLATFORM=offscreen
# In a sanitizer build: the first memory error or undefined behaviour ends the program,
# which this test then sees as an early end.
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# runs NAME SETTINGS ARGS...: starts the program on a data folder of its own with that
# settings file and fails when it ends within three seconds.
runs() {
    local name="$1" settings="$2"
    shift 2
    export XDG_DATA_HOME="$root/$name"
    # An existing settings file: the program goes straight on to its start window.
    mkdir -p "$XDG_DATA_HOME/Kelpwave"
    printf '%b' "$settings" > "$XDG_DATA_HOME/Kelpwave/Kelpwave_HDMI.ini"
    "$exe" "$@" &
    local pid=$!
    sleep 3
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "kelpwave ($name) ended early with status $?"
        return 1
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null
    return 0
}

# ends_in_start_up NAME SETTINGS: SIGTERM while the start-up's box about a damaged setting
# is up ends the program cleanly, once the start-up is through.
ends_in_start_up() {
    local name="$1" settings="$2"
    export XDG_DATA_HOME="$root/$name"
    mkdir -p "$XDG_DATA_HOME/Kelpwave"
    printf '%b' "$settings" > "$XDG_DATA_HOME/Kelpwave/Kelpwave_HDMI.ini"
    "$exe" &
    local pid=$!
    sleep 3
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        echo "kelpwave ($name) did not end on SIGTERM"
        return 1
    fi
    wait "$pid"
    local rc=$?
    [ "$rc" -eq 0 ] || { echo "kelpwave ($name) ended on SIGTERM with status $rc"; return 1; }
}

status=0
runs built "" || status=1
runs dev '[setting]\r\nLanelinelength=abc\r\n' --dev || status=1
ends_in_start_up box '[Settings]\r\ncropsizeindex=zz\r\n' || status=1
exit $status
