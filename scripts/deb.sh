#!/usr/bin/env bash
# Usage: scripts/deb.sh [--check]
#
# Builds the release .deb through CPack, with Debian's hardening flags, into build/deb/cpack/.
#
# With --check it then checks it as a user's machine would take it: lintian, installs it with
# apt-get, validates the installed desktop entries and AppStream metainfo, checks the installed
# files and programs (update_cli on the example package, the wizard started on it without a
# display, the udev rule, the MIME type's handler), then removes and purges it and checks that
# nothing of it is left. The check installs on this machine: it needs root (or sudo), and purges
# a device-updater that was installed before it.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
"") ;;
--check) check=true ;;
*)
  echo "usage: $0 [--check]" >&2
  exit 2
  ;;
esac

build=build/deb
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Debian's flags with the hardening, without debug information: the package's programs are
# stripped (CPACK_STRIP_FILES), so it would only be made to be thrown away.
cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DUPDATER_TESTS=OFF \
  -DUPDATER_BENCH=OFF -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -g0" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B cpack >/dev/null)
deb=$(echo "$build"/cpack/*.deb)
echo "deb: $deb"
dpkg-deb --field "$deb"
$check || exit 0

pkg=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
apt() { $sudo env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes apt-get -y -qq -o DPkg::Lock::Timeout=600 "$@"; }
installed() { dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed'; }
known() { dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -qv 'not-installed'; }
fail() {
  echo "deb: $*" >&2
  exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/deb_check.XXXXXX")
# Whatever happens, the machine is left without the package.
trap 'if known; then apt purge "$pkg" >/dev/null; fi; rm -rf "$work"' EXIT

echo "-- lintian"
status=0
lintian --info --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"
echo "lintian: no errors, no warnings"

echo "-- install"
if known; then apt purge "$pkg" >/dev/null; fi
apt install "./$deb" >/dev/null
installed || fail "$pkg is not installed"
dpkg -L "$pkg" | sort >"$work/files"
cat "$work/files"

echo "-- installed files"
app=org.deviceupdater.update
mime=application/x-device-update-package
example=/usr/share/device-updater/example
for file in /usr/bin/update /usr/bin/update_direct /usr/bin/update_cli \
  /usr/lib/udev/rules.d/70-device-updater.rules \
  /usr/share/applications/$app.desktop /usr/share/applications/${app}_direct.desktop \
  /usr/share/metainfo/$app.metainfo.xml /usr/share/icons/hicolor/scalable/apps/$app.svg \
  /usr/share/mime/packages/device-updater.xml /usr/share/device-updater/fonts/page-font.conf \
  $example/ORVOUpdate.Bin $example/readme.txt \
  /usr/share/man/man1/update.1.gz /usr/share/man/man1/update_direct.1.gz \
  /usr/share/man/man1/update_cli.1.gz \
  /usr/share/doc/device-updater/copyright /usr/share/doc/device-updater/changelog.gz \
  /usr/share/doc/device-updater/TRUSTED-KEYS; do
  [ -e "$file" ] || fail "$file is missing"
done
grep -q 'ATTRS{idVendor}=="0416", ATTRS{idProduct}=="b501", TAG+="uaccess"' \
  /usr/lib/udev/rules.d/70-device-updater.rules || fail "the udev rule is not the device's"
grep -q '<modalias>usb:v0416pB501d\*</modalias>' /usr/share/metainfo/$app.metainfo.xml ||
  fail "the metainfo does not provide the device's modalias"
# The desktop's triggers have registered the MIME type and update as its handler.
[ -e /usr/share/mime/$mime.xml ] || fail "the MIME database has no $mime"
grep -q "^$mime=$app.desktop" /usr/share/applications/mimeinfo.cache ||
  fail "update does not open $mime"
# No update package beside the programs or anywhere else: the example only, in its own folder.
if grep -iE '\.bin$' "$work/files" | grep -v "^$example/"; then
  fail "a package is installed outside $example"
fi
echo "every file in its place"

echo "-- desktop-file-validate and appstreamcli validate"
for desktop in /usr/share/applications/$app.desktop /usr/share/applications/${app}_direct.desktop; do
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "$desktop: $out"
  [ -z "$out" ] || fail "$desktop: $out"
done
echo "desktop entries: clean"
appstreamcli validate --no-net /usr/share/metainfo/$app.metainfo.xml

echo "-- the installed programs"
for program in update update_direct update_cli; do
  # Without a display: --version needs no window.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)
  [ "$out" = "$program $version" ] || fail "$program --version says \"$out\""
  echo "$out"
done
update_cli inspect "$example/ORVOUpdate.Bin"

echo "-- update with the example package as its argument"
trace=$work/trace.jsonl
QT_QPA_PLATFORM=offscreen UPDATE_TRACE=$trace update "$example/ORVOUpdate.Bin" >"$work/update.log" 2>&1 &
wizard=$!
for _ in $(seq 300); do
  # The page comes first, then the welcome text its initialisation sets.
  grep -q '"event":"welcome"' "$trace" 2>/dev/null && break
  kill -0 "$wizard" 2>/dev/null || break
  sleep 0.1
done
kill "$wizard" 2>/dev/null || true
wait "$wizard" 2>/dev/null || true
first=$(grep '"event":"page"' "$trace" | head -n 1) || true
[[ $first == *'"id":103'* ]] || fail "update showed no welcome page (log: $(cat "$work/update.log"))"
readme=$(head -n 1 "$example/readme.txt")
grep '"event":"welcome"' "$trace" | grep -qF "$readme" || fail "the welcome page lacks the readme"
echo "update showed the welcome page with the readme of $example"

echo "-- remove and purge"
apt remove "$pkg" >/dev/null
installed && fail "$pkg is still installed after its removal"
if known; then apt purge "$pkg" >/dev/null; fi
known && fail "dpkg still knows $pkg after its purge"
# Nothing of the package is left: its files are gone, and a folder that stays is another's.
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dpkg -S "$path" >/dev/null 2>&1 || fail "$path is left"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left"
  fi
done <"$work/files"
[ ! -e /usr/share/mime/$mime.xml ] || fail "the MIME database still has $mime"
! grep -q "$mime" /usr/share/applications/mimeinfo.cache || fail "$mime still has a handler"
echo "nothing of $pkg is left"
