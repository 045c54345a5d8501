#!/usr/bin/env bash
# Ctrl-C in update_cli.exe under wine: wine hands a SIGINT to the program's console control
# handler as CTRL_C_EVENT, which must end a running update with status 130 and no success.
# Runs in the wine session of scripts/wine-env.sh (start it first, or run this through it).
set -euo pipefail
cd "$(dirname "$0")/.."

cli=build/windows/cli/update_cli.exe
package=build/windows/packaging/windows/example/ORVOUpdate.Bin
work=build/wine-interrupt
mkdir -p "$work"
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine-prefix} WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winebus.sys=d"}

# On the real clock the emulated update takes about 20 s: time enough to interrupt it while it
# writes the device.
wine "$cli" flash --package "$package" --emulate --json >"$work/run.jsonl" 2>"$work/run.err" &
pid=$!
for _ in $(seq 300); do
  grep -q '"text":"Progress"' "$work/run.jsonl" 2>/dev/null && break
  sleep 0.1
done
kill -INT "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 130 ] || grep -q 'Updata success' "$work/run.jsonl"; then
  echo "wine interrupt test: status $status (130 wanted)" >&2
  tail -n 5 "$work/run.jsonl" "$work/run.err" >&2
  exit 1
fi
echo "wine interrupt test: passed"
