#!/usr/bin/env bash
# Usage: scripts/fuzz.sh SECONDS
#
# Configures and builds the fuzz preset, then runs each fuzzer for SECONDS seconds over a
# temporary copy of its own seeds (the seeds themselves are never changed):
#
#   package_fuzzer   package/fuzz/seeds
#   emulator_fuzzer  emulator/fuzz/seeds
#   identify_fuzzer  device/fuzz/seeds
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

# fuzzer name, its path under build/fuzz, its seeds folder
fuzzers=(
  "package_fuzzer package/package_fuzzer package/fuzz/seeds"
  "emulator_fuzzer emulator/emulator_fuzzer emulator/fuzz/seeds"
  "identify_fuzzer device/identify_fuzzer device/fuzz/seeds"
)
names=()
for entry in "${fuzzers[@]}"; do
  read -r name _ _ <<<"$entry"
  names+=("$name")
done

cmake --preset fuzz >/dev/null
ninja -C build/fuzz -j2 "${names[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Undefined behaviour stops the run like an address error does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
for entry in "${fuzzers[@]}"; do
  read -r name binary seeds <<<"$entry"
  corpus=$work/$name
  artifacts=build/fuzz/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  cp "$seeds"/* "$corpus"/

  echo "fuzz: $name for $seconds s over a copy of $seeds"
  status=0
  "build/fuzz/$binary" "$corpus" \
    -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 || status=$?
  if ((status != 0)); then
    echo "fuzz: $name failed with status $status; inputs are in $artifacts/" >&2
    echo "fuzz: reproduce with build/fuzz/$binary FILE" >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]} != 0)); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all fuzzers ran $seconds s without a finding"
