#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/apt-packages.txt that are missing. As root it uses
# apt-get; otherwise it names what is missing and carries on (the build says what it lacks).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/apt-packages.txt")
if grep -q ':i386' "$here/apt-packages.txt" && [ "$(id -u)" = 0 ] &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  updated_for_i386=1
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ -z "${updated_for_i386:-}" ] && exit 0
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: not root; missing packages: ${missing[*]}" >&2
  exit 0
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt_options=(-o DPkg::Lock::Timeout=900 -y -q --no-install-recommends)
apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
apt-get "${apt_options[@]}" install "${missing[@]}" >/dev/null
