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

# Everything shown in the console goes to console.log; the test's results to results.xml.
rm -f "$work/results.xml"
status=0
script -qec "wine $tests --gtest_output=xml:$work/results.xml" /dev/null >"$work/console.log" 2>&1 ||
  status=$?
if [ "$status" -ne 0 ] || [ ! -s "$work/results.xml" ]; then
  echo "wine console test: failed (status $status)" >&2
  grep -A6 '<failure' "$work/results.xml" >&2 || echo "no results in $work/results.xml" >&2
  exit 1
fi
echo "wine console test: passed"
