#!/usr/bin/env bash
# The 32-bit Linux configuration: the plug-in and its tests built with g++ -m32, where the camera
# module's records have the module's own 32-bit offsets. Installs what it needs when missing: the
# i386 builds of the libraries that the camhost and libgphoto2 parts link need the i386
# architecture.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-multilib googletest libpng-dev:i386 zlib1g-dev:i386 libgphoto2-dev:i386
  libturbojpeg0-dev:i386 libexif-dev:i386 libsqlite3-dev:i386 libssl-dev:i386)
bash scripts/install-deps.sh "${packages[@]}"

cmake --preset linux32 >/dev/null
cmake --build --preset linux32
ctest --preset linux32
