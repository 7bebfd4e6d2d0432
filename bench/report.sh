#!/bin/sh
# Runs the benchmarks, then prints every figure beside its floor and the ratio, and the machine.
# Usage: bench/report.sh BUILD/karvento_bench [benchmark options]
set -e
bench="$1"
shift
json="$(dirname "$bench")/bench.json"
# Three runs of each, the median shown: other work on the machine moves single runs.
"$bench" --benchmark_repetitions=3 --benchmark_out="$json" --benchmark_out_format=json "$@"
echo
cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo)
disk=$(df -T "$(dirname "$bench")" | awk 'NR == 2 { print $2 }')
echo "Machine: $cpu, $(nproc) threads, $memory RAM, Linux $(uname -r), $disk disk"
echo
awk -f "$(dirname "$0")/report.awk" "$json"
