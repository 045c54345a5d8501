# shellcheck shell=bash
# Sourced: prepare_wine_hid_preload DIR makes what a wine session needs to reach a umockdev
# hidraw node, and sets wine_hid_preload to the libraries for WINE_HID_PRELOAD:
# - umockdev's i386 preload library, which Debian ships only in the i386 umockdev package
#   (installing that would remove the amd64 one): taken out of the package file;
# - our i386 shim that answers the hidraw ioctls wine's 32-bit HID code asks for.
prepare_wine_hid_preload() {
  local dir=$1
  local i386_preload=$dir/umockdev-i386/usr/lib/i386-linux-gnu/libumockdev-preload.so.0
  if [ ! -f "$i386_preload" ]; then
    (cd "$dir" && apt-get download -q umockdev:i386 >/dev/null 2>&1 &&
      dpkg-deb -x umockdev_*_i386.deb umockdev-i386 && rm -f umockdev_*_i386.deb)
  fi
  gcc -m32 -shared -fPIC -O2 -Wall -Werror -o "$dir/hidraw_ioctl_shim32.so" \
    tests/wine_hid/hidraw_ioctl_shim32.c -ldl
  wine_hid_preload="$dir/hidraw_ioctl_shim32.so $i386_preload libumockdev-preload.so.0"
}
