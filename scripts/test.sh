#!/usr/bin/env bash
# Sets everything up and runs every check: formatting, the debug build with its tests, the
# sanitizer builds with theirs, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== formatting"
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)
for preset in default asan; do
  echo "== $preset build and tests"
  cmake --preset "$preset" -DUPDATER_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzzing"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
