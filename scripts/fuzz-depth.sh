#!/usr/bin/env bash
# Usage: scripts/fuzz-depth.sh RUNS [FUZZER...]
#
# Runs each fuzzer (all of scripts/fuzz-targets.sh, or those named) for RUNS inputs over its
# seeds and grown corpus, prints the runs and runs per second, then minimizes what it found
# together with the corpus it had and puts the result in the corpus folder beside the seeds
# (the seeds stay as they are). For deep runs by hand, not for CI: 10000000 runs take a while.
set -euo pipefail

if [[ $# -lt 1 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 RUNS [FUZZER...]" >&2
  exit 2
fi
runs=$1
shift

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/fuzz-targets.sh

build_fuzz_targets "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_depth.XXXXXX")
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
for entry in "${fuzz_targets[@]}"; do
  read -r name binary seeds corpus <<<"$entry"
  if (($# > 0)) && [[ " $* " != *" $name "* ]]; then continue; fi
  grown=$work/$name.grown
  merged=$work/$name.merged
  artifacts=build/fuzz/artifacts/$name
  mkdir -p "$grown" "$merged" "$artifacts" "$corpus"
  cp "$seeds"/* "$grown"/
  cp "$corpus"/* "$grown"/ 2>/dev/null || true

  echo "fuzz-depth: $name for $runs runs"
  status=0
  start=$SECONDS
  "build/fuzz/$binary" "$grown" -runs="$runs" -rss_limit_mb=4096 -timeout=30 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 >"$work/$name.log" 2>&1 || status=$?
  report_fuzz_stats "$name" "$work/$name.log" $((SECONDS - start))
  if ((status != 0)); then
    tail -n 40 "$work/$name.log" >&2
    echo "fuzz-depth: $name failed with status $status; inputs are in $artifacts/" >&2
    failed+=("$name")
    continue
  fi

  # Keep what adds coverage beyond the seeds: merge into a folder that holds the seeds first,
  # then keep the files that are not seeds.
  cp "$seeds"/* "$merged"/
  "build/fuzz/$binary" -merge=1 "$merged" "$grown" >"$work/$name.merge.log" 2>&1
  rm -f "$corpus"/*
  for file in "$merged"/*; do
    [[ -e $seeds/$(basename "$file") ]] || cp "$file" "$corpus"/
  done
  echo "fuzz-depth: $name: $(ls "$corpus" | wc -l) corpus files kept in $corpus"
done

if ((${#failed[@]} != 0)); then
  echo "fuzz-depth: failed: ${failed[*]}" >&2
  exit 1
fi
