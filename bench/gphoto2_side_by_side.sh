#!/usr/bin/env bash
# Imports one folder of large JPEG files twice through libgphoto2's "Directory Browse" driver:
# with the plug-in (camhost --camera gphoto2 import) and with the gphoto2 command-line program
# (--get-all-files), and prints both whole-process times and their ratio.
#
#   bash bench/gphoto2_side_by_side.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/default (scripts/test.sh builds it). Environment: COUNT (200),
# WIDTH and HEIGHT of each picture (2400 x 1800, about 3.4 MB each), ROUNDS (3; the best round of
# each counts), CARD (a folder to import instead of a generated one), CAMHOST (another camhost).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build/default}" && pwd)"
count="${COUNT:-200}"
width="${WIDTH:-2400}"
height="${HEIGHT:-1800}"
rounds="${ROUNDS:-3}"
camhost="${CAMHOST:-$build/host/camhost}"
make_jpegs="$build/tests/gphoto2/gphoto2_make_jpegs"

fail() {
  echo "gphoto2_side_by_side: $*" >&2
  exit 1
}
[ -x "$camhost" ] || fail "no camhost at $camhost (build the host first)"
[ -f "$build/modules/gphoto2/e300.dll" ] || fail "no libgphoto2 module in $build/modules/gphoto2"
command -v gphoto2 >/dev/null || fail "no gphoto2 program (Debian package gphoto2)"

work="$(mktemp -d /tmp/gphoto2-side-by-side-XXXXXX)"
# The gphoto2 program keeps the camera it was last told in ~/.gphoto/settings: a home of the
# bench's own keeps the user's as it is.
mkdir -p "$work/home"
export HOME="$work/home"
trap 'rm -rf "$work"' EXIT

card="${CARD:-}"
if [ -z "$card" ]; then
  [ -x "$make_jpegs" ] || fail "no $make_jpegs (build the tests first)"
  card="$work/card"
  echo "making $count pictures of $width x $height in $card ..." >&2
  "$make_jpegs" "$card" "$count" "$width" "$height"
fi
card="$(cd "$card" && pwd)"
pictures=$(find "$card" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | wc -l)
bytes=$(find "$card" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -printf '%s\n' |
  awk '{ s += $1 } END { print s + 0 }')
[ "$pictures" -gt 0 ] || fail "no JPEG files in $card"
# Both runs read the card from the page cache, so neither pays for the first read.
find "$card" -type f -exec cat {} + >/dev/null

now() { date +%s%N; }

# Best whole-process time of the rounds, in nanoseconds, for the command in "$@" run in folder $1
# (emptied before each round).
best_of_rounds() {
  local out="$1" best="" start end
  shift
  for _ in $(seq "$rounds"); do
    rm -rf "$out" && mkdir -p "$out"
    sync
    start=$(now)
    (cd "$out" && "$@") >"$work/last.log" 2>&1 || {
      cat "$work/last.log" >&2
      fail "failed: $*"
    }
    end=$(now)
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  echo "$best"
}

# Every picture of the card arrived, byte for byte (the import keeps camera names).
check_import() {
  local out="$1" what="$2" file name
  while IFS= read -r file; do
    name="$(basename "$file")"
    cmp -s "$file" "$out/$name" || fail "$what: $name missing or different"
  done < <(find "$card" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \))
}

mkdir -p "$work/tmp"
# Each round a first import: its history is made again with its output folder (--all would still
# record every picture, and a stale history would skip them all).
plugin_ns=$(best_of_rounds "$work/plugin" env TMP="$work/tmp" XDG_STATE_HOME="$work/plugin/.state" \
  CAMERA_GPHOTO2_MODEL="Directory Browse" CAMERA_GPHOTO2_PORT="disk:$card" \
  "$camhost" --camera gphoto2 import --out "$work/plugin")
check_import "$work/plugin" "camhost"
gphoto2_ns=$(best_of_rounds "$work/gphoto2" gphoto2 --camera "Directory Browse" \
  --port "disk:$card" --get-all-files --quiet)
check_import "$work/gphoto2" "gphoto2"

awk -v p="$plugin_ns" -v g="$gphoto2_ns" -v n="$pictures" -v b="$bytes" -v r="$rounds" 'BEGIN {
  printf "%d pictures, %.1f MB, best of %d rounds, whole processes:\n", n, b / 1e6, r
  printf "  camhost --camera gphoto2 import  %7.3f s  %7.1f MB/s\n", p / 1e9, b / 1e6 / (p / 1e9)
  printf "  gphoto2 --get-all-files          %7.3f s  %7.1f MB/s\n", g / 1e9, b / 1e6 / (g / 1e9)
  printf "  ratio plug-in / gphoto2          %7.2f\n", p / g
}'
