#!/usr/bin/env bash
# The GUI round of the Windows wizard: update.exe and update_direct.exe run under wine on a
# virtual X server with the built-in emulated device, and are driven with the keyboard through
# the welcome, start and progress pages to "Updata success !" and Quit. The Linux programs
# update and update_direct are driven the same way on the same package and start tick, and each
# pair of traces must hold the same reports, opens, statuses, boxes and sound (the bar's moves
# follow the window system's timing and are left out). A third pair declines the same-version
# question of update_direct, which must end the program with status 1. Before them the test of
# the page dialogs runs (it needs a display), and update.exe is quit while its worker runs. The
# Windows programs take the package as their argument, from a folder whose name the ANSI code
# page cannot spell (the Linux programs find it beside them): the same update and traces.
# After them both programs run with the test packages' trusted key built in: a signed package is
# shown with its signer and updates the device, an altered one is refused before any page. Each
# update round keeps its line's record in a folder of its own, and the Linux and the Windows
# program of a pair must leave the same row (but for the host, process and times).
#
#   scripts/wine-gui-round.sh [WINDOWS_BUILD [LINUX_BUILD]]   (default build/windows, build/default)
#
# Both builds must exist (scripts/test.sh makes them). Output in build/wine-gui-round/.
set -euo pipefail
cd "$(dirname "$0")/.."
windows_build=${1:-build/windows}
linux_build=${2:-build/default}
source scripts/wine-gui-lib.sh

out=$PWD/build/wine-gui-round
rm -rf "$out"
package_dir="$out/windows/$(printf 'pak\xce\xb5\xcf\x84\xce\xbf \xd0\xbf\xd0\xb0\xd0\xba\xd0\xb5\xd1\x82 \xe5\x8d\x87\xe7\xba\xa7')"
mkdir -p "$package_dir"
# The Windows programs alone; the Linux build's example package and readme in a folder of
# their own.
cp "$windows_build"/ui/win32/update.exe "$windows_build"/ui/win32/update_direct.exe "$out/windows/"
cp "$linux_build"/ui/qt/ORVOUpdate.Bin "$linux_build"/ui/qt/readme.txt "$package_dir/"
tick=100000
# The Linux programs' record, unless a round names its own.
export XDG_STATE_HOME=$out/state

gui_start
trap gui_stop EXIT
package_arg=$(winepath -w "$package_dir/ORVOUpdate.Bin")
# Where the Windows programs keep their line's record.
wine_record=$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")/device-updater

echo "-- the page dialogs as the dialog manager builds them"
wine "$windows_build/ui/win32/ui_win32_tests.exe" --gtest_brief=1 >"$out/ui_win32_tests.log" 2>&1 || {
  cat "$out/ui_win32_tests.log" >&2
  exit 1
}

# One run of a program ($2...) with the trace $out/$1.trace and its record in $out/$1.state:
# Next, Start, then Quit once the update has succeeded. Fails unless the program ends with
# status 0. A Windows program keeps its record in the prefix's own %LOCALAPPDATA% (wine sets it
# from the user's profile, whatever the environment says): it starts there afresh and is moved
# to $out/$1.state afterwards.
round() {
  local name=$1 trace_arg=$out/$1.trace state=$out/$1.state wine_run=""
  shift
  mkdir -p "$state"
  if [[ $1 == wine ]]; then
    wine_run=1
    trace_arg=$(winepath -w "$out/$name.trace")
    rm -rf "$wine_record"
    set -- "$@" "$package_arg"
  fi
  echo "-- $name"
  UPDATE_DEVICE=emulator UPDATE_TICK=$tick UPDATE_TRACE=$trace_arg XDG_STATE_HOME=$state "$@" \
    >"$out/$name.log" 2>&1 &
  local pid=$! welcome start progress status=0
  welcome=$(gui_window "$gui_title")
  gui_key Return # Next
  start=$(gui_window "$gui_title" "$welcome")
  gui_key Return # Start
  progress=$(gui_window "$gui_title" "$start")
  gui_wait_text "$out/$name.trace" '"Updata success !"' 120
  sleep 1 # past the completion timer's first tick: Quit now ends the page at once
  xdotool windowactivate --sync "$progress" >/dev/null 2>&1 ||
    xdotool windowfocus --sync "$progress" >/dev/null 2>&1 || true
  gui_key Escape # Quit
  wait "$pid" || status=$?
  [ -n "$wine_run" ] && [ -d "$wine_record" ] && mv "$wine_record" "$state/"
  if [ "$status" -ne 0 ]; then
    echo "$name ended with status $status" >&2
    return 1
  fi
}

# update_direct on a device that reports the package's own version: the same-version question,
# answered No, ends the program with status 1 through its window thread.
declined() {
  local name=$1 trace_arg=$out/$1.trace
  shift
  if [[ $1 == wine ]]; then
    trace_arg=$(winepath -w "$out/$name.trace")
    set -- "$@" "$package_arg"
  fi
  echo "-- $name"
  UPDATE_DEVICE=emulator-same-version UPDATE_TICK=$tick UPDATE_TRACE=$trace_arg "$@" \
    >"$out/$name.log" 2>&1 &
  local pid=$! welcome status=0
  welcome=$(gui_window "$gui_title")
  gui_key Return # Next
  gui_window "$gui_title" "$welcome" >/dev/null
  gui_key Return # Start
  gui_window update_direct >/dev/null
  gui_key alt+n # No
  wait "$pid" || status=$?
  if [ "$status" -ne 1 ]; then
    echo "$name ended with status $status, not 1" >&2
    return 1
  fi
}

# update.exe in real time, Quit while its worker waits for the device: the page says that it
# stops, and the program ends with status 0 once the worker has.
quit_early() {
  local name=wine-quit-early
  echo "-- $name"
  UPDATE_DEVICE=emulator UPDATE_TRACE=$(winepath -w "$out/$name.trace") \
    wine "$out/windows/update.exe" "$package_arg" >"$out/$name.log" 2>&1 &
  local pid=$! welcome start progress status=0
  welcome=$(gui_window "$gui_title")
  gui_key Return # Next
  start=$(gui_window "$gui_title" "$welcome")
  gui_key Return # Start
  progress=$(gui_window "$gui_title" "$start")
  gui_wait_text "$out/$name.trace" '"Check Device, please wait !"' 60
  gui_key Escape # Quit
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ] || ! grep -q '"Stopping the update, please wait ..."' "$out/$name.trace" ||
    grep -q '"Updata success !"' "$out/$name.trace"; then
    echo "$name: status $status; the trace does not show a stop before the update" >&2
    return 1
  fi
  echo "$name: stopped during the handshake, status 0"
}
quit_early

# UPDATE_TICK with the system's device, and a device name that is none: the program says why and
# ends with status 2 before it shows a page or writes its trace, on Linux and under wine alike.
refused() {
  local name=$1 device=$2 tick=$3 says=$4 trace_arg=$out/$1.trace
  shift 4
  [[ $1 == wine ]] && trace_arg=$(winepath -w "$out/$name.trace")
  local status=0
  UPDATE_DEVICE=$device UPDATE_TICK=$tick UPDATE_TRACE=$trace_arg timeout 60 "$@" \
    >"$out/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 2 ] || ! grep -q "$says" "$out/$name.log" || [ -e "$out/$name.trace" ]; then
    echo "$name: status $status, not 2 with \"$says\" and no trace:" >&2
    cat "$out/$name.log" >&2
    return 1
  fi
  echo "$name: refused with status 2"
}
for platform in linux wine; do
  for program in update update_direct; do
    command=("$linux_build/ui/qt/$program")
    [ "$platform" = wine ] && command=(wine "$out/windows/$program.exe")
    refused "$platform-$program-tick" "" 5 "UPDATE_TICK is only for the emulated device" \
      "${command[@]}"
    refused "$platform-$program-device" emulater "" "UPDATE_DEVICE=emulater names no device" \
      "${command[@]}"
  done
done

# One bit of the file $1 at offset $2 flipped.
flip_bit() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  # shellcheck disable=SC2059
  printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# The test variant of $1 (its .exe under the program's own name) beside a package that the
# build signed with the built-in test key: the welcome page shows the signer and the update
# succeeds. Then beside the same package with one bit changed after signing: the load's message
# box (captioned with the program's name) refuses it, the program ends with status 1, and the
# device is never opened.
signed_round() {
  local program=$1 fixtures=$windows_build/signature/signed dir=$out/signed-$1 case
  for case in good altered; do
    mkdir -p "$dir/$case"
    cp "$windows_build/ui/win32/${program}_signed.exe" "$dir/$case/$program.exe"
    cp "$fixtures/ORVOUpdate.Bin" "$fixtures/readme.txt" "$dir/$case/"
    cp "$fixtures/prehashed.minisig" "$dir/$case/ORVOUpdate.Bin.minisig"
  done
  flip_bit "$dir/altered/ORVOUpdate.Bin" 5000
  round "wine-signed-$program" wine "$dir/good/$program.exe"
  if ! grep -q '"event":"welcome".*Signed with the trusted key [0-9A-F]*: V1.2 for model X' \
    "$out/wine-signed-$program.trace"; then
    echo "wine-signed-$program: the welcome page does not show the signer" >&2
    return 1
  fi
  # The update's row names the same key.
  local key recorded
  key=$(grep -o 'Signed with the trusted key [0-9A-F]*' "$out/wine-signed-$program.trace" |
    head -n 1 | awk '{print $NF}')
  recorded=$("$linux_build/cli/update_cli" history --json \
    --history "$out/wine-signed-$program.state/device-updater/history.db" | jq -r .signer_key_id)
  if [ "$recorded" != "$key" ]; then
    echo "wine-signed-$program: the row names the key \"$recorded\", not $key" >&2
    return 1
  fi
  local name=wine-refused-$program status=0
  echo "-- $name"
  UPDATE_DEVICE=emulator UPDATE_TRACE=$(winepath -w "$out/$name.trace") \
    wine "$dir/altered/$program.exe" >"$out/$name.log" 2>&1 &
  local pid=$!
  gui_window "$program" >/dev/null
  gui_key Return # OK
  wait "$pid" || status=$?
  if [ "$status" -ne 1 ] ||
    ! grep -q '"event":"message".*does not verify: the package or its signature was altered !' \
      "$out/$name.trace" ||
    grep -Eq '"event":"(open|report)"' "$out/$name.trace"; then
    echo "$name: status $status; the trace does not show the refusal alone" >&2
    return 1
  fi
  echo "$program: a signed package updated the device, an altered one was refused (status 1)"
}

# The row that the rounds linux-$1 and wine-$1 left in their records: one each, the same but for
# the host, the process and the times (the duration is on the virtual clock, so it is the same).
same_rows() {
  local platform rows
  for platform in linux wine; do
    rows=$("$linux_build/cli/update_cli" history --json \
      --history "$out/$platform-$1.state/device-updater/history.db" 2>"$out/$platform-$1.rows.log") || {
      echo "$platform-$1: no record: $(cat "$out/$platform-$1.rows.log")" >&2
      return 1
    }
    jq -cS 'del(.id, .station, .host, .pid, .started, .started_ms)' <<<"$rows" >"$out/$platform-$1.rows"
  done
  if [ "$(wc -l <"$out/linux-$1.rows")" -ne 1 ] || [ "$(jq -r .result "$out/linux-$1.rows")" != updated ] ||
    ! diff -u "$out/linux-$1.rows" "$out/wine-$1.rows" >"$out/$1.rows.diff"; then
    echo "$1: the rows of the Linux and the Windows program differ, or are not one updated row each:" >&2
    cat "$out/$1.rows.diff" "$out/linux-$1.rows" >&2
    return 1
  fi
  echo "$1: the same row on Linux and under wine"
}

# Where the record's folder should be there is a file: update.exe says so in its box and ends
# with status 2 before any page, and the device is never opened.
unusable_record() {
  local name=wine-record-unusable status=0
  echo "-- $name"
  rm -rf "$wine_record"
  echo "in the way" >"$wine_record"
  UPDATE_DEVICE=emulator UPDATE_TRACE=$(winepath -w "$out/$name.trace") \
    wine "$out/windows/update.exe" "$package_arg" >"$out/$name.log" 2>&1 &
  local pid=$!
  gui_window update >/dev/null
  gui_key Return # OK
  wait "$pid" || status=$?
  rm -f "$wine_record"
  if [ "$status" -ne 2 ] ||
    ! grep -q '"event":"message".*The history of the updates cannot be kept' "$out/$name.trace" ||
    grep -Eq '"event":"(open|report|welcome)"' "$out/$name.trace"; then
    echo "$name: status $status; the trace does not show the box alone" >&2
    return 1
  fi
  echo "update.exe: a record that cannot be kept ends it with status 2 before any page"
}

failed=0
unusable_record || failed=1
for program in update update_direct; do
  signed_round "$program" || failed=1
done
for program in update update_direct same-version-no; do
  if [ "$program" = same-version-no ]; then
    declined "linux-$program" "$linux_build/ui/qt/update_direct"
    declined "wine-$program" wine "$out/windows/update_direct.exe"
  else
    round "linux-$program" "$linux_build/ui/qt/$program"
    round "wine-$program" wine "$out/windows/$program.exe"
  fi
  if [ "$program" != same-version-no ] && ! same_rows "$program"; then
    failed=1
  fi
  gui_trace_summary "$out/linux-$program.trace" >"$out/linux-$program.events"
  gui_trace_summary "$out/wine-$program.trace" >"$out/wine-$program.events"
  reports=$(grep -c '"event":"report"' "$out/wine-$program.events" || true)
  if diff -u "$out/linux-$program.events" "$out/wine-$program.events" >"$out/$program.diff"; then
    echo "$program: the same $(wc -l <"$out/wine-$program.events") events ($reports reports) on Linux and under wine"
  else
    echo "$program: the traces differ (first lines of $out/$program.diff):" >&2
    head -20 "$out/$program.diff" >&2
    failed=1
  fi
done
exit "$failed"
