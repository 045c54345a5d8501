#!/usr/bin/env bash
# Sets everything up and runs every check: formatting, the debug build with its tests, the
# sanitizer builds with theirs, the .deb (built, linted, installed, checked and purged), the
# Windows build with its tests under wine, the naming style of every source, and a short fuzzing
# run.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
last=$SECONDS
# Names the next step and says how long the one before it took, so that a slow step shows.
step() {
  echo "== $* (after $((SECONDS - last)) s for the step before, $((SECONDS - started)) s in all)"
  last=$SECONDS
}

step "setup"
bash scripts/setup.sh

step "formatting"
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)

# A private PostgreSQL server for the shared-record tests, stopped at the end, also on failure.
pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/updater-pg.XXXXXX")
naming_pid=""
naming_log=""
# What the script leaves running or lying about, undone at its end, also on failure.
cleanup() {
  if [ -n "$naming_pid" ]; then kill "$naming_pid" 2>/dev/null || true; fi
  if [ -n "$naming_log" ]; then rm -f "$naming_log"; fi
  bash scripts/pg-test-server.sh stop "$pg_dir" || true
  rm -rf "$pg_dir"
}
trap cleanup EXIT
UPDATER_TEST_PG_URL=$(bash scripts/pg-test-server.sh start "$pg_dir")
UPDATER_TEST_PG_CTL="bash $PWD/scripts/pg-test-server.sh ctl $pg_dir"
export UPDATER_TEST_PG_URL UPDATER_TEST_PG_CTL

for preset in default asan; do
  step "$preset build and tests"
  cmake --preset "$preset" -DUPDATER_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# The tests whose code runs on more than one thread, under ThreadSanitizer (the system's Qt is
# not instrumented, so the Qt programs are left out of this build).
step "tsan build and the threaded tests"
threaded=(device_tests emulator_tests engine_tests ui_page_tests)
cmake --preset tsan -DUPDATER_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target "${threaded[@]}"
for test in "${threaded[@]}"; do
  binary=$(find build/tsan -type f -name "$test" -perm -u+x | head -n 1)
  TSAN_OPTIONS=halt_on_error=1 "$binary" --gtest_brief=1
done

step ".deb"
bash scripts/deb.sh --check
# The 32-bit Windows programs, cross-built with mingw-w64 (the build runs update_cli.exe under
# wine too).
step "windows build"
cmake --preset windows -DUPDATER_WERROR=ON >/dev/null
bash scripts/wine-env.sh run bash -c 'cmake --build --preset windows -j "$1"' windows "$jobs"

# The naming style of every source, through both builds' compile databases. It only reads the
# sources, and the wine steps below spend most of their time waiting for wine: it runs beside
# them, and its verdict is taken after them.
naming_log=$(mktemp "${TMPDIR:-/tmp}/updater-naming.XXXXXX")
bash scripts/naming-check.sh >"$naming_log" 2>&1 &
naming_pid=$!

# The Windows tests under wine, the zip for Windows users (checked), Ctrl-C and the console's code
# pages under wine; one wine session for the whole step. Under load wine now and then crashes a
# test program on its way out, after every test passed; a failed test runs once more, and fails
# the step only when it fails again.
step "windows tests under wine"
bash scripts/wine-env.sh run bash -c '
  ctest --preset windows -j "$1" --repeat until-pass:2 &&
  cmake --build --preset windows --target package &&
  bash scripts/windows-zip-check.sh &&
  bash scripts/wine-interrupt-test.sh &&
  bash scripts/wine-console-test.sh' windows "$jobs"
# update_cli.exe on the emulated device through wine's own HID stack and a umockdev node.
step "update_cli.exe through wine's HID stack"
bash scripts/wine-hid-test.sh

# The Windows wizard under wine on a virtual X server (built in the step above), driven with the
# keyboard through its pages to a successful update; its traces must match the Linux wizard's.
step "the Windows wizard: a GUI round under wine"
bash scripts/wine-gui-round.sh build/windows build/default
# Both wizard programs update the emulated device through wine's HID stack.
step "the Windows wizards through wine's HID stack"
bash scripts/wine-gui-hid-round.sh

step "naming (the rest of its time)"
naming_status=0
wait "$naming_pid" || naming_status=$?
cat "$naming_log"
((naming_status == 0))

step "fuzzing"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
step "done"
