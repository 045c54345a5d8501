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

# The tests whose code runs on more than one thread, under ThreadSanitizer (the system's Qt is
# not instrumented, so the Qt programs are left out of this build).
echo "== tsan build and the threaded tests"
threaded=(device_tests emulator_tests engine_tests ui_page_tests)
cmake --preset tsan -DUPDATER_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target "${threaded[@]}"
for test in "${threaded[@]}"; do
  binary=$(find build/tsan -type f -name "$test" -perm -u+x | head -n 1)
  TSAN_OPTIONS=halt_on_error=1 "$binary" --gtest_brief=1
done

# The Windows wizard under wine on a virtual X server, driven with the keyboard through its pages
# to a successful update; its traces must match the Linux wizard's (built above).
echo "== the Windows wizard: a GUI round under wine"
cmake --preset windows -DUPDATER_WERROR=ON >/dev/null
cmake --build --preset windows -j "$jobs" --target update update_direct ui_win32_tests
bash scripts/wine-gui-round.sh build/windows build/default

echo "== fuzzing"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
