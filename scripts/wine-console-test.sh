#!/usr/bin/env bash
# update_cli.exe and the console's code pages under wine: the test program runs on a
# pseudo-terminal, where wine gives it a console that its children share, and checks after each
# way update_cli ends (success, errors, Ctrl-C) that the console's input and output code pages
# are the ones it found. Runs in the wine session of scripts/wine-env.sh (start it first, or run
# this through it).
set -euo pipefail
cd "$(dirname "$0")/.."

tests=build/windows/tests/cli_console_tests.exe
work=build/wine-console
mkdir -p "$work"
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine-prefix} WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winebus.sys=d"}

# The console's own output goes to the pseudo-terminal; the test's results to a file.
status=0
script -qec "wine $tests --gtest_brief=1 --gtest_output=xml:$(winepath -w "$work/results.xml")" \
  /dev/null >"$work/console.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "wine console test: failed (status $status)" >&2
  tr -d '\r' <"$work/console.log" | grep -v '^$' | tail -n 30 >&2
  exit 1
fi
echo "wine console test: passed"
