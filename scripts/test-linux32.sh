#!/usr/bin/env bash
# The 32-bit Linux configuration: the plug-in and its tests built with g++ -m32, where the camera
# module's records have the module's own 32-bit offsets. Installs g++-multilib when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! dpkg-query -W -f='${Status}' g++-multilib 2>/dev/null | grep -q 'install ok installed'; then
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends \
      g++-multilib googletest >/dev/null
  else
    echo "test-linux32: g++-multilib is missing and this is not root" >&2
  fi
fi

cmake --preset linux32 >/dev/null
cmake --build --preset linux32
ctest --preset linux32
