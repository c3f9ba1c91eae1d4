#!/usr/bin/env bash
# compare-windows-thumbnails.sh BUILD (build/win32 or build/win64): the same answers on Linux and
# Windows. Two cards, one made by the Linux build's card maker (TurboJPEG, libexif) and one by the
# Windows build's (WIC), each thumbnailed by the native camhost and by BUILD's camhost.exe under
# Wine; thumbnail_comparer then holds each Windows thumbnail against the Linux one of the same file.
# Needs the native build's camhost, simcam_make_card and thumbnail_comparer, and BUILD built.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
native=build/default
# The 64-bit loader and its server, which Debian's wine64 installs outside PATH.
case "$build" in
  *win64) wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver arch=win64 ;;
  *) wine=wine wineserver=wineserver arch=win32 ;;
esac

work="$(mktemp -d)"
# The build's own test prefix, which its tests have made already; a server of its own for this run.
export WINEPREFIX="$PWD/$build/wineprefix" WINEARCH=$arch WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A step that fails says which and how, since the programs here may end without a word (a Windows
# program's crash under Wine with its messages off).
trap 'echo "compare-windows-thumbnails: \"$BASH_COMMAND\" failed (exit $?)" >&2' ERR

windows_path() { local p="${1//\//\\}"; echo "Z:$p"; }

"$native/modules/simcam/simcam_make_card" --dcim "$work/linux-card" >/dev/null
"$wine" "$build/modules/simcam/simcam_make_card.exe" --dcim "$(windows_path "$work/windows-card")" \
  >/dev/null

status=0
for card in linux-card windows-card; do
  echo "--- the card made on ${card%-card}"
  "$native/host/camhost" --card "$work/$card" thumbs --out "$work/$card-on-linux" >/dev/null
  "$wine" "$build/host/camhost.exe" --card "$(windows_path "$work/$card")" thumbs \
    --out "$(windows_path "$work/$card-on-windows")" >/dev/null
  "$native/tests/host/thumbnail_comparer" "$work/$card-on-linux" "$work/$card-on-windows" ||
    status=1
done
exit $status
