#!/usr/bin/env bash
# Updates of N emulated devices at once on the real clock (update_cli flash --all --emulate) with a
# 256 KiB package, for N = 1, 2, 4, 8, 16: the wall time for all of them, the throughput against N
# times one device's, and the host CPU per device (user + system time of the whole process, the
# emulated devices included, over the wall time).
# Usage: bash bench/parallel_flash_bench.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
cli="$build/cli/update_cli"
[[ -x $cli ]] || { echo "no $cli: build the project first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((256 * 1024)) /dev/urandom >"$work/program.bin"
"$cli" pack --program "$work/program.bin" --program-address 0x40010000 --program-version V256 \
  -o "$work/package.bin" >/dev/null

printf '%8s %10s %12s %12s %14s\n' devices wall_s updated throughput cpu_per_device
one=""
for n in 1 2 4 8 16; do
  start=$(date +%s.%N)
  # user and system seconds of the child, from bash's own accounting
  set +e
  TIMEFORMAT='%U %S'
  cpu=$( { time "$cli" flash --all --emulate --emulate-devices "$n" --package "$work/package.bin" \
           --json >"$work/events.json" 2>/dev/null; } 2>&1 )
  status=$?
  set -e
  end=$(date +%s.%N)
  updated=$(grep -c '"event":"result".*"updated":true' "$work/events.json" || true)
  read -r user sys <<<"$cpu"
  wall=$(echo "$end - $start" | bc -l)
  [[ -z $one ]] && one=$wall
  throughput=$(echo "($n * $one) / $wall / $n" | bc -l)
  perdev=$(echo "100 * ($user + $sys) / $wall / $n" | bc -l)
  printf '%8d %10.2f %12s %11.2fx %13.2f%%\n' "$n" "$wall" "$updated/$n" "$throughput" "$perdev"
  [[ $status -eq 0 ]] || echo "  (update_cli exited $status)"
done
echo "throughput: devices per second against N x one device's (1.00x = N devices in the time of one)"
