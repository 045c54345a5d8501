#!/usr/bin/env bash
# Usage: scripts/fuzz.sh SECONDS
#
# Configures and builds the fuzz preset, then runs package_fuzzer for SECONDS seconds over a
# temporary copy of package/fuzz/seeds (the seeds themselves are never changed). Exits non-zero
# when the fuzzer finds a crash, a sanitizer report, a leak, a hang or a broken contract; the
# input that caused it is kept under build/fuzz/artifacts/.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

cmake --preset fuzz >/dev/null
ninja -C build/fuzz -j2 package_fuzzer

corpus=$(mktemp -d "${TMPDIR:-/tmp}/package_fuzz_corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
cp package/fuzz/seeds/* "$corpus"/
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"

# Undefined behaviour stops the run like an address error does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
build/fuzz/package/package_fuzzer "$corpus" \
  -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 || status=$?

if ((status != 0)); then
  echo "fuzz: package_fuzzer failed with status $status; inputs are in $artifacts/" >&2
  echo "fuzz: reproduce with build/fuzz/package/package_fuzzer FILE" >&2
fi
exit "$status"
