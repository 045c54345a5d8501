#!/usr/bin/env bash
# Usage: scripts/fuzz.sh SECONDS
#
# Configures and builds the fuzz preset, then runs each fuzzer of scripts/fuzz-targets.sh for
# SECONDS seconds over a temporary copy of its seeds and its grown corpus (neither is changed),
# as many side by side as there are cores, and prints the runs and runs per second of each.
#
# Every fuzzer runs even when one before it failed. Exits non-zero when any of them finds a
# crash, a sanitizer report, a leak, a hang or a broken contract; the input that caused it is
# kept under build/fuzz/artifacts/<fuzzer>/.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/fuzz-targets.sh

build_fuzz_targets

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Undefined behaviour stops the run like an address error does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Runs one fuzzer over its copy; its log and status stay in $work for the report.
run_one() {
  local name=$1 binary=$2 seeds=$3 corpus=$4
  local copy=$work/$name artifacts=build/fuzz/artifacts/$name
  mkdir -p "$copy" "$artifacts"
  cp "$seeds"/* "$copy"/
  if [[ -d $corpus ]]; then cp "$corpus"/* "$copy"/ 2>/dev/null || true; fi
  local status=0 start=$SECONDS
  "build/fuzz/$binary" "$copy" \
    -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 >"$work/$name.log" 2>&1 || status=$?
  echo "$status $((SECONDS - start))" >"$work/$name.status"
}

# Each fuzzer is one process on one core: as many run side by side as there are cores.
parallel=$(nproc)
running=0
for entry in "${fuzz_targets[@]}"; do
  read -r name binary seeds corpus <<<"$entry"
  echo "fuzz: $name for $seconds s over a copy of $seeds and $corpus"
  run_one "$name" "$binary" "$seeds" "$corpus" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=()
for entry in "${fuzz_targets[@]}"; do
  read -r name binary _ _ <<<"$entry"
  status=1 took=0
  if [[ -f $work/$name.status ]]; then read -r status took <"$work/$name.status"; fi
  report_fuzz_stats "$name" "$work/$name.log" "$took"
  if ((status != 0)); then
    tail -n 40 "$work/$name.log" >&2
    echo "fuzz: $name failed with status $status; inputs are in build/fuzz/artifacts/$name/" >&2
    echo "fuzz: reproduce with build/fuzz/$binary FILE" >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]} != 0)); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all fuzzers ran $seconds s without a finding"
