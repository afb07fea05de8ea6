#!/usr/bin/env bash
# The frame intake's priority on one, two and eight cores: intake_priority_bench under
# taskset for each priority step, one line of figures a run.
# Usage: bench/intake_priority.sh <build folder> [seconds]
set -u
bench="$1/bench/intake_priority_bench"
seconds="${2:-20}"
printf '%-6s %-9s %6s %14s %8s\n' cores priority lost widest_gap_ms records
for cpus in 0 0-1 0-7; do
    cores=$(( $(echo "$cpus" | awk -F- '{print ($2 == "" ? $1 : $2)}') + 1 ))
    for p in realtime nice plain; do
        out=$(INTAKE_PRIORITY=$p INTAKE_SECONDS=$seconds QT_QPA_PLATFORM=offscreen \
              taskset -c "$cpus" "$bench" --benchmark_format=csv 2>/dev/null | tail -n 1)
        # name,iterations,real_time,cpu_time,time_unit,...,lost,records,widest_gap_ms
        lost=$(echo "$out" | awk -F, '{print $(NF-2)}')
        records=$(echo "$out" | awk -F, '{print $(NF-1)}')
        widest=$(echo "$out" | awk -F, '{print $NF}')
        printf '%-6s %-9s %6s %14s %8s\n' "$cores" "$p" "$lost" "$widest" "$records"
    done
done
