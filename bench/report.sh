#!/bin/sh
# Runs the benchmarks, then prints every figure beside its floor or peer, the ratio, and the
# machine. Without benchmark options, the figures of a million records run again on two cores
# and on one (taskset), since a user's machine may have no more.
# Usage: bench/report.sh BUILD/karvento_bench [benchmark options]
set -e
bench="$1"
shift
dir="$(dirname "$bench")"
report="$dir/karvento_bench_report"
if ! command -v sqlite3 >/dev/null; then
  echo "make bench compares with sqlite3: install the Debian package sqlite3" >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "make bench counts kvtool's memory with GNU time: install the Debian package time" >&2
  exit 1
fi
# Three runs of each, the median shown: other work on the machine moves single runs.
"$bench" --benchmark_repetitions=3 --benchmark_out="$dir/bench.json" --benchmark_out_format=json "$@"
tables="$dir/bench.json"
failed=0
if [ $# -eq 0 ] && [ "${BENCH_CORES:-1}" != 0 ]; then
  if ! command -v taskset >/dev/null; then
    echo "the runs on fewer cores need taskset: install the Debian package util-linux" >&2
    exit 1
  fi
  few='^(load|load_shuffled|save|start_to_main|scan_process|sqlite_count|sqlite_like)(_floor)?/records:1000000/'
  for cores in 0,1 0; do
    # Not a test inside the assignment below: its status would be the assignment's, and end
    # the script (set -e) after the run on one core.
    if [ "$cores" = 0 ]; then name=one label="one core"; else name=two label="two cores"; fi
    # A run that ends badly after its figures are written still has them shown; make fails after.
    status=0
    taskset -c "$cores" "$bench" --benchmark_repetitions=3 --benchmark_filter="$few" \
      --benchmark_out="$dir/bench-$name-core.json" --benchmark_out_format=json || status=$?
    if [ "$status" -ne 0 ]; then
      echo "the run on $name core(s) ended with status $status" >&2
      failed=$status
    fi
    tables="$tables \"A million records on $label (taskset -c $cores)=$dir/bench-$name-core.json\""
  done
fi
echo
cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo)
disk=$(df -T "$dir" | awk 'NR == 2 { print $2 }')
echo "Machine: $cpu, $(nproc) threads, $memory RAM, Linux $(uname -r), $disk disk"
echo
eval "\"$report\" $tables"
exit "$failed"
