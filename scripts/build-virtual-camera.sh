#!/usr/bin/env bash
# Builds libgphoto2's own virtual PTP camera into DIR, once: Debian's libgphoto2 source package
# (the version the machine has), with the virtual USB port driver that Debian leaves out. The
# tests run the libgphoto2 module against it through the ptp2 driver, as a camera on USB is
# driven. A second run with the same recipe finds DIR/ready and does nothing.
#
# DIR/prefix/lib          libgphoto2 and libgphoto2_port of that source (LD_LIBRARY_PATH)
# DIR/prefix/lib/libgphoto2/VERSION   the ptp2 camera driver alone (CAMLIBS)
# DIR/iolibs              the virtual USB port driver alone (IOLIBS): next to the real USB driver
#                         libgphoto2 would take that one
# DIR/environment         those three as NAME=VALUE lines
#
# Two changes to the driver, checked to have taken: the virtual camera answers the USB
# still-image class only when FUZZ_PTP is defined, which its own header undefines again; and it
# serves the folder named by VCAMERA_DIR instead of the one fixed at build time, so that tests
# running at once each have a card of their own.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mkdir -p "$1" && cd "$1" && pwd)"

# What the build is made of; a change here builds it again.
recipe="libgphoto2 vusb ptp2 recipe 1"
# Build trees share it: one builds, the others wait and find it ready.
exec 9>"$dir/.building"
flock 9
if [ -f "$dir/ready" ] && [ "$(cat "$dir/ready")" = "$recipe" ]; then
  exit 0
fi
rm -rf "$dir/source" "$dir/prefix" "$dir/iolibs" "$dir/ready" "$dir/environment"

bash "$here/install-deps.sh" dpkg-dev xz-utils libltdl-dev libusb-1.0-0-dev libexif-dev \
  pkg-config libgphoto2-dev
version="$(dpkg-query -W -f='${Version}' libgphoto2-dev)"

# The source through a list of our own, so that the machine's apt configuration stays as it is.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
apt_dir="$dir/apt"
mkdir -p "$apt_dir/lists/partial" "$dir/source"
echo "deb-src http://deb.debian.org/debian $codename main" >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root -q)
if ! ls "$dir/source"/libgphoto2_*.dsc >/dev/null 2>&1; then
  apt-get "${apt_options[@]}" update >/dev/null
  (cd "$dir/source" && apt-get "${apt_options[@]}" source --download-only "libgphoto2=$version" \
    >/dev/null 2>&1 || apt-get "${apt_options[@]}" source --download-only libgphoto2 >/dev/null)
fi
(cd "$dir/source" && dpkg-source -q --no-check -x libgphoto2_*.dsc tree >/dev/null)
tree="$dir/source/tree"

vusb="$tree/libgphoto2_port/vusb"
sed -i '/^#undef FUZZ_PTP$/d' "$vusb/vcamera.h"
sed -i 's|read_tree(VCAMERADIR);|read_tree(getenv("VCAMERA_DIR") ? getenv("VCAMERA_DIR") : VCAMERADIR);|' \
  "$vusb/vcamera.c"
if grep -q '^#undef FUZZ_PTP' "$vusb/vcamera.h" || ! grep -q 'getenv("VCAMERA_DIR")' "$vusb/vcamera.c"; then
  echo "build-virtual-camera: the virtual camera's source is not as expected" >&2
  exit 1
fi

jobs="$(nproc)"
(
  cd "$tree"
  ./configure --prefix="$dir/prefix" --enable-vusb --with-camlibs=ptp2 --disable-nls \
    --disable-static CPPFLAGS=-DFUZZ_PTP >"$dir/configure.log" 2>&1
  make -j"$jobs" >"$dir/make.log" 2>&1
  make install >"$dir/install.log" 2>&1
) || {
  echo "build-virtual-camera: the build failed; see $dir/*.log" >&2
  exit 1
}

camlibs="$(ls -d "$dir/prefix/lib/libgphoto2"/*/ | head -n1)"
port_driver="$(ls "$dir/prefix/lib/libgphoto2_port"/*/vusb.so | head -n1)"
mkdir -p "$dir/iolibs"
ln -sf "$port_driver" "$dir/iolibs/vusb.so"
{
  echo "LD_LIBRARY_PATH=$dir/prefix/lib"
  echo "CAMLIBS=${camlibs%/}"
  echo "IOLIBS=$dir/iolibs"
} >"$dir/environment"
rm -rf "$tree"
echo "$recipe" >"$dir/ready"
