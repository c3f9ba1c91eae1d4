#!/usr/bin/env bash
# camhost over the libgphoto2 module against the gphoto2 program, side by side in one run, on a
# camera on USB as libgphoto2's ptp2 driver talks to it: libgphoto2's own virtual PTP camera (a
# Nikon D750, built by scripts/build-virtual-camera.sh) serving cards of small JPEG files. Lists
# (camhost list, gphoto2 --list-files) and imports (camhost import --out, gphoto2 --get-all-files
# in an empty folder) of each card size; prints each ratio camhost/gphoto2, the growth of each from
# the smallest card to the largest, and the goals beside them.
#
#   bash bench/gphoto2_ptp_bench.sh [--rounds N] [--sizes LIST] [--cards DIR] [--build DIR]
#
#   --rounds   timed rounds a job, the best counts (default 3)
#   --sizes    comma-separated card sizes (default 1000,10000)
#   --cards    where the cards are made and kept between runs (default build/bench-cards, shared
#              with bench/real_card_bench.sh)
#   --build    the build folder (default build/default; made if missing)
#
# Not part of the test suite: it takes a few minutes.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
arguments=("$@")
rounds=3
sizes_asked="1000,10000"
cards="$repo/build/bench-cards"
build="$repo/build/default"

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit "${1:-0}"
}
while [ $# -gt 0 ]; do
  case "$1" in
  --rounds) rounds="$2" && shift ;;
  --sizes) sizes_asked="$2" && shift ;;
  --cards) cards="$2" && shift ;;
  --build) build="$2" && shift ;;
  -h | --help) usage 0 ;;
  *)
    echo "gphoto2_ptp_bench: unknown option $1" >&2
    usage 2
    ;;
  esac
  shift
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || {
  echo "gphoto2_ptp_bench: --rounds wants a positive number" >&2
  exit 2
}
IFS=, read -r -a sizes <<<"$sizes_asked"

say() { echo "gphoto2_ptp_bench: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

# camhost holds the camera lock, a file in ~/.camera-plugin seen by every process of the user:
# other camera sessions on the machine would wait for it, and theirs would slow ours. As root the
# run takes a lock folder of its own in a private mount namespace.
isolation="shares the camera lock with the rest of the machine (not root, or no unshare)"
lock_folder="$(getent passwd "$(id -u)" | cut -d: -f6)/.camera-plugin"
if [ -n "${GPHOTO2_PTP_BENCH_PRIVATE_LOCK:-}" ]; then
  isolation="private lock folder: the camera lock is this run's own"
elif [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  export GPHOTO2_PTP_BENCH_PRIVATE_LOCK=1
  mkdir -p "$lock_folder" && chmod 0700 "$lock_folder"
  # shellcheck disable=SC2016 # the inner bash expands them
  exec unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o mode=0700 gphoto2-ptp-bench-lock "$1" && shift && exec bash "$0" "$@"' \
    "$0" "$lock_folder" "${arguments[@]}"
fi

# --- tools -------------------------------------------------------------------------------------
command -v gphoto2 >/dev/null || fail "no gphoto2 program (Debian package gphoto2)"
say "building camhost, the libgphoto2 module, real_card_maker and the virtual camera in $build ..."
if [ ! -f "$build/CMakeCache.txt" ]; then (cd "$repo" && cmake --preset default >/dev/null); fi
cmake --build "$build" -j6 --target camhost camera_plugin gphoto2_module real_card_maker \
  virtual_ptp_camera >/dev/null
camhost="$build/host/camhost"
maker="$build/bench/real_card_maker"
virtual="$(sed -n 's/^CAMERA_VIRTUAL_CAMERA_DIR:PATH=//p' "$build/CMakeCache.txt")"
[ -x "$camhost" ] || fail "no camhost at $camhost"
[ -x "$maker" ] || fail "no real_card_maker at $maker (TurboJPEG and libexif are needed)"
[ -f "$virtual/environment" ] || fail "no virtual camera in $virtual"
# Both programs see the virtual camera as the only camera on USB, found by detection.
set -a
# shellcheck disable=SC1091
. "$virtual/environment"
set +a
unset CAMERA_GPHOTO2_MODEL CAMERA_GPHOTO2_PORT

# --- cards -------------------------------------------------------------------------------------
mkdir -p "$cards"
cards="$(cd "$cards" && pwd)"
card_version="real_card_maker 1"
# The card of $1 small pictures (real_card_maker's DCIM/100TEST, 101TEST, ...), made unless a
# complete one is already there.
make_card() {
  local card="$cards/small-$1"
  if [ "$(cat "$card.done" 2>/dev/null)" != "$card_version" ]; then
    say "making $1 small pictures in $card ..."
    rm -rf "$card" "$card.done"
    "$maker" "$card" "$1" small >/dev/null
    echo "$card_version" >"$card.done"
  fi
  echo "$card"
}

work="$(mktemp -d /tmp/gphoto2-ptp-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
# Neither program writes the user's settings or history: gphoto2 keeps ~/.gphoto, camhost its
# history, cache and settings under XDG folders.
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export XDG_STATE_HOME="$work/state"
mkdir -p "$HOME"

# --- measuring ---------------------------------------------------------------------------------
now() { date +%s%N; }
declare -A seconds

# time_job KEY PREPARE CHECK COMMAND...: PREPARE, then COMMAND in $out (its output in
# $work/out.log), then CHECK, $rounds times; the best round counts. CHECK prints what is wrong.
time_job() {
  local key="$1" prepare="$2" check="$3" best="" start end problem
  shift 3
  for _ in $(seq "$rounds"); do
    "$prepare"
    start=$(now)
    (cd "$out" && "$@") >"$work/out.log" 2>&1 || {
      tail -5 "$work/out.log" >&2
      fail "$key failed: $*"
    }
    end=$(now)
    problem="$("$check")"
    [ -z "$problem" ] || fail "$key: $problem"
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  seconds[$key]=$(awk -v n="$best" 'BEGIN { printf "%.3f", n / 1e9 }')
  say "  $key ${seconds[$key]} s"
}

card=""
expected=0
out="$work/out"
# An empty output folder and no import history: every round is a first import.
fresh_out() { rm -rf "$out" "$XDG_STATE_HOME" && mkdir -p "$out"; }
check_camhost_list() {
  grep -q "^$expected pictures on " "$work/out.log" ||
    echo "camhost did not list $expected pictures: $(tail -1 "$work/out.log")"
}
check_gphoto2_list() {
  local got
  got=$(grep -c '^#' "$work/out.log" || true)
  [ "$got" = "$expected" ] || echo "gphoto2 listed $got of $expected"
}
# Every picture arrived (camhost's dated folders or gphoto2's flat one), and the first and the last
# of the card byte for byte.
check_import() {
  local got file name copy
  got=$(find "$out" -path "$out/.camhost*" -prune -o -type f -iname '*.jpg' -print | wc -l)
  [ "$got" = "$expected" ] || {
    echo "imported $got of $expected"
    return
  }
  for file in "$(find "$card" -type f -iname '*.jpg' | sort | head -1)" \
    "$(find "$card" -type f -iname '*.jpg' | sort | tail -1)"; do
    name="$(basename "$file")"
    copy="$(find "$out" -type f -name "$name" | head -1)"
    cmp -s "$file" "$copy" || echo "$name differs or is missing"
  done
}

for n in "${sizes[@]}"; do
  card="$(make_card "$n")"
  expected=$(find "$card" -type f -iname '*.jpg' | wc -l)
  [ "$expected" = "$n" ] || fail "$card holds $expected pictures, not $n"
  # Every round reads the card from the page cache.
  find "$card" -type f -exec cat {} + >/dev/null
  export VCAMERA_DIR="$card"
  say "$n pictures ($isolation):"
  time_job "list camhost $n" fresh_out check_camhost_list "$camhost" --camera gphoto2 list
  time_job "list gphoto2 $n" fresh_out check_gphoto2_list gphoto2 --list-files
  time_job "import camhost $n" fresh_out check_import \
    "$camhost" --camera gphoto2 import --out "$out"
  time_job "import gphoto2 $n" fresh_out check_import gphoto2 --get-all-files --quiet
done

# --- the table ---------------------------------------------------------------------------------
first="${sizes[0]}"
last="${sizes[-1]}"
echo
echo "camhost --camera gphoto2 against gphoto2, libgphoto2's virtual PTP camera (Nikon D750),"
echo "small JPEG files, best of $rounds rounds, whole processes; $isolation"
printf '%-8s %8s %10s %10s %8s %8s\n' job pictures camhost gphoto2 ratio goal
for job in list import; do
  goal=1.2
  [ "$job" = import ] && goal=1.3
  for n in "${sizes[@]}"; do
    awk -v j="$job" -v n="$n" -v c="${seconds[$job camhost $n]}" -v g="${seconds[$job gphoto2 $n]}" \
      -v goal="$goal" 'BEGIN {
        r = c / g
        printf "%-8s %8d %9.3fs %9.3fs %8.2f %8s %s\n", j, n, c, g, r, "<= " goal,
          (r <= goal ? "met" : "MISSED")
      }'
  done
done
if [ "$first" != "$last" ]; then
  echo
  printf 'growth from %d to %d pictures (goal <= x%d):\n' "$first" "$last" $((last / first + 1))
  for job in list import; do
    awk -v j="$job" -v c1="${seconds[$job camhost $first]}" -v c2="${seconds[$job camhost $last]}" \
      -v g1="${seconds[$job gphoto2 $first]}" -v g2="${seconds[$job gphoto2 $last]}" \
      -v goal=$((last / first + 1)) 'BEGIN {
        printf "%-8s camhost x%.2f  gphoto2 x%.2f  %s\n", j, c2 / c1, g2 / g1,
          (c2 / c1 <= goal ? "met" : "MISSED")
      }'
  done
fi
