#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it only
# calls apt-get when a package is missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev git
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev nlohmann-json3-dev libcli11-dev nettle-dev
  # the line's record: SQLite, and libpq for the shared PostgreSQL record; a PostgreSQL server
  # for its tests; tclsh, which makes SQLite's single-file source for the Windows build
  libsqlite3-dev libpq-dev postgresql tcl
  # package signatures: libsodium to check them, minisign to make the tests' signatures
  libsodium-dev minisign
  # device backends and their tests
  libudev-dev umockdev libumockdev-dev
  # the wizard: Qt 6 Widgets and Multimedia, a Song-style CJK font for the pages
  qt6-base-dev qt6-multimedia-dev libfontconfig-dev fonts-arphic-uming
  # screenshots of the wizard: a virtual X server and a screen grabber
  xvfb xauth imagemagick
  # driving the wizard with the keyboard, and a window manager for its title bars
  xdotool openbox
  # JSON in the test scripts: the wizards' rows on Linux and under wine compared
  jq
  # a terminal of a given size for update_cli's live table (its test and its picture)
  tmux fonts-dejavu-core
  # the .deb: its dependencies (dpkg-shlibdeps), its checks, the MIME database it registers in
  dpkg-dev lintian appstream desktop-file-utils shared-mime-info
  # the Windows zip's check
  unzip
  # the 32-bit Windows programs: mingw-w64 with the posix thread model, wine (32-bit) to run
  # them and their tests, a CJK font for their pages, and the i386 umockdev library and a
  # 32-bit C compiler for the HID test under wine
  g++-mingw-w64-i686-posix wine wine32:i386 fonts-wqy-zenhei libumockdev0:i386 gcc-multilib
)

# wine32 and the i386 libraries come from Debian's i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO dpkg --add-architecture i386
fi

# The Windows build compiles SQLite from Debian's source package (apt-get source), which needs
# a deb-src line for Debian's main archive: the mirror of the deb lines in use.
src_list=/etc/apt/sources.list.d/device-updater-deb-src.sources
sources_changed=0
if [ ! -f "$src_list" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '
    /^Types:/ { deb = ($0 ~ /(^|[ \t])deb([ \t]|$)/) }
    /^URIs:/ && deb && $2 ~ /\/debian\/?$/ { print $2; exit }')
  if [ -z "$mirror" ]; then
    mirror=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
  fi
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "setup: adding Debian's source packages ($mirror $codename)"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "${mirror:-http://deb.debian.org/debian}" "$codename" "$codename" | $SUDO tee "$src_list" >/dev/null
  sources_changed=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((sources_changed)) && ! ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
