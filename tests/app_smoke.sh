#!/usr/bin/env bash
# The program starts and keeps running until it is told to stop.
set -u
exe="$1"
export QT_QPA_PLATFORM=offscreen
# In a sanitizer build: the first memory error or undefined behaviour ends the program,
# which this test then sees as an early end.
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export XDG_DATA_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
# An existing settings file: the program goes straight on to its start window.
mkdir -p "$XDG_DATA_HOME/Kelpwave"
: > "$XDG_DATA_HOME/Kelpwave/Kelpwave_HDMI.ini"
"$exe" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "kelpwave ended early with status $?"
    exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null
exit 0
