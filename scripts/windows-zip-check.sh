#!/usr/bin/env bash
# Checks the zip for Windows users as it ships: the three programs and HOWTO.txt in its top
# folder with no update package beside them (a wizard takes the package beside it, and the
# example would be written into a real device), the example package with its readme in a folder
# of its own, and a HOWTO that tells how to try it on the emulated device.
#
#   scripts/windows-zip-check.sh [ZIP]   (default: the zip of build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
zip=${1:-$(ls build/windows/device-updater-*-win32.zip | head -n 1)}
example=example-package-for-emulator
fail() {
  echo "windows zip: $*" >&2
  exit 1
}

listing=$(unzip -Z1 "$zip")
# CPack puts everything in one top folder named after the zip.
top=$(basename "$zip" .zip)
for file in update.exe update_direct.exe update_cli.exe HOWTO.txt \
  "$example/ORVOUpdate.Bin" "$example/readme.txt"; do
  grep -qxF "$top/$file" <<<"$listing" || fail "$top/$file is missing"
done
# No package in any folder that holds a program.
while read -r folder; do
  if grep -iE "^${folder}[^/]*\.bin$" <<<"$listing"; then
    fail "a package lies beside the programs in ${folder:-the top folder}"
  fi
done < <(grep -iE '\.exe$' <<<"$listing" | sed -E 's|[^/]*$||' | sort -u)

howto=$(unzip -p "$zip" "$top/HOWTO.txt")
for text in "UPDATE_DEVICE=emulator" "update_cli flash --emulate --package $example\\ORVOUpdate.Bin"; do
  grep -qF "$text" <<<"$howto" || fail "HOWTO.txt does not say \"$text\""
done
echo "windows zip: the programs alone in $top/, the example in $top/$example/"
