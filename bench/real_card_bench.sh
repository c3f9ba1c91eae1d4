#!/usr/bin/env bash
# Times camhost on camera-like cards against the everyday tools that do the same work, and prints
# one table with the ratios and the goals at the end.
#
#   bash bench/real_card_bench.sh [--quick] [--jobs LIST] [--cameras LIST] [--rounds N]
#                                 [--cards DIR] [--build DIR] [--sizes LIST]
#
#   --quick      the 1,000 card and the 200 camera-size pictures only
#   --jobs       comma-separated, any of: list,import,verify,thumbs,delete-all,delete-one,camera,
#                memory
#                (default: all of them)
#   --cameras    sim,gphoto2 (default: both)
#   --rounds     timed rounds a job, the best counts (default 2); every card is read once
#                first, so no round pays for reading it from disk
#   --cards      where the cards are made and kept between runs (default build/bench-cards)
#   --build      the build folder with camhost (default build/default; made if missing)
#   --sizes      comma-separated card sizes of small pictures (default 1000,10000,30000)
#
# Cards: 1,000, 10,000 and 30,000 small JPEG files and 200 of about 5 MB, all with EXIF
# thumbnails, in DCIM/100TEST, 101TEST, ... (999 a folder). The camera-size rows (a first import,
# and a second of the same card with every picture known) mount a tmpfs as the "other file
# system" and need root; without it they are skipped and the table says so.
# Not part of the test suite: it takes minutes (--quick) to half an hour (all cards).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
arguments=("$@")
quick=0
jobs="list,import,verify,thumbs,delete-all,delete-one,camera,memory"
cameras="sim,gphoto2"
rounds=2
cards="$repo/build/bench-cards"
build="$repo/build/default"
sizes_asked=""

usage() {
  sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
  exit "${1:-0}"
}
while [ $# -gt 0 ]; do
  case "$1" in
  --quick) quick=1 ;;
  --jobs) jobs="$2" && shift ;;
  --cameras) cameras="$2" && shift ;;
  --rounds) rounds="$2" && shift ;;
  --cards) cards="$2" && shift ;;
  --build) build="$2" && shift ;;
  --sizes) sizes_asked="$2" && shift ;;
  -h | --help) usage 0 ;;
  *)
    echo "real_card_bench: unknown option $1" >&2
    usage 2
    ;;
  esac
  shift
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || {
  echo "real_card_bench: --rounds wants a positive number" >&2
  exit 2
}

# camhost holds the camera lock, a file in ~/.camera-plugin (the home folder of the password
# database) seen by every process of the user, for minutes on the big cards: every other camera
# session on the machine (a test suite in another checkout, say) would wait meanwhile, and theirs
# would slow ours. As root the run takes a lock folder and a /dev/shm of its own in a private mount
# namespace.
isolation="shares the camera lock with the rest of the machine (not root, or no unshare)"
lock_folder="$(getent passwd "$(id -u)" | cut -d: -f6)/.camera-plugin"
if [ -n "${REAL_CARD_BENCH_PRIVATE_LOCK:-}" ]; then
  isolation="private lock folder: the camera lock is this run's own"
elif [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  export REAL_CARD_BENCH_PRIVATE_LOCK=1
  mkdir -p "$lock_folder" && chmod 0700 "$lock_folder"
  # shellcheck disable=SC2016 # the inner bash expands them
  exec unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o size=4g real-card-bench-shm /dev/shm &&
     mount -t tmpfs -o mode=0700 real-card-bench-lock "$1" && shift && exec bash "$0" "$@"' \
    "$0" "$lock_folder" "${arguments[@]}"
fi

if [ "$quick" = 1 ]; then sizes=(1000); else sizes=(1000 10000 30000); fi
if [ -n "$sizes_asked" ]; then IFS=, read -r -a sizes <<<"$sizes_asked"; fi
camera_count=200
largest="${sizes[-1]}"
memory_size=10000
[ "$quick" = 1 ] && memory_size=1000

say() { echo "real_card_bench: $*" >&2; }
fail() {
  say "$*"
  exit 1
}
wants() { [[ ",$jobs," == *",$1,"* ]]; }
uses() { [[ ",$cameras," == *",$1,"* ]]; }

# --- tools -------------------------------------------------------------------------------------
camhost="$build/host/camhost"
maker="$build/bench/real_card_maker"
# Built every time (a no-op when up to date), the libgphoto2 module too, so that no row times an
# older build or fails for a module that a partial build left out.
say "building camhost, the camera modules and real_card_maker in $build ..."
if [ ! -f "$build/CMakeCache.txt" ]; then (cd "$repo" && cmake --preset default >/dev/null); fi
targets=(camhost real_card_maker)
if grep -qx 'gphoto2_module' <(cmake --build "$build" --target help 2>/dev/null | sed 's/^\.\.\. //'); then
  targets+=(gphoto2_module)
fi
cmake --build "$build" -j8 --target "${targets[@]}" >/dev/null
[ -x "$camhost" ] || fail "no camhost at $camhost"
[ -x "$maker" ] || fail "no real_card_maker at $maker (TurboJPEG and libexif are needed)"
have_gphoto2=1
command -v gphoto2 >/dev/null || have_gphoto2=0
have_exiftool=1
command -v exiftool >/dev/null || have_exiftool=0
[ -x /usr/bin/time ] || say "no /usr/bin/time (Debian package time): no peak memory"

# --- cards -------------------------------------------------------------------------------------
mkdir -p "$cards"
cards="$(cd "$cards" && pwd)"
card_version="real_card_maker 1"

# The card of $1 pictures of kind $2, made unless a complete one is already there.
make_card() {
  local count="$1" kind="$2" card="$cards/$2-$1"
  if [ "$(cat "$card.done" 2>/dev/null)" != "$card_version" ]; then
    say "making $count $kind pictures in $card ..."
    rm -rf "$card" "$card.done"
    local start end
    start=$(date +%s%N)
    "$maker" "$card" "$count" "$kind" >/dev/null
    end=$(date +%s%N)
    say "  made in $(awk -v n=$((end - start)) 'BEGIN { printf "%.1f s", n / 1e9 }')"
    echo "$card_version" >"$card.done"
  fi
  echo "$card"
}

declare -A card_of
for n in "${sizes[@]}"; do card_of[$n]="$(make_card "$n" small)"; done
if wants camera || wants thumbs; then card_of[camera]="$(make_card "$camera_count" camera)"; fi

work="$cards/work"
rm -rf "$work"
mkdir -p "$work"
other_fs=""
cleanup() {
  if [ -n "$other_fs" ] && mountpoint -q "$other_fs"; then umount "$other_fs" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Another file system for the camera-size rows: a tmpfs of our own, else /dev/shm if it is one.
other_fs_note=""
if wants camera; then
  mkdir -p "$work/other-fs"
  if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=4g bench-other-fs "$work/other-fs" 2>"$work/mount.log"; then
    other_fs="$work/other-fs"
  elif [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$work")" ] &&
    [ "$(df --output=avail -k /dev/shm | tail -1)" -gt 3000000 ]; then
    other_fs="/dev/shm/real-card-bench.$$"
    mkdir -p "$other_fs"
    other_fs_note="(/dev/shm)"
  else
    other_fs_note="skipped: cannot mount a tmpfs ($(cat "$work/mount.log" 2>/dev/null)) and no /dev/shm"
  fi
fi

# --- measuring ---------------------------------------------------------------------------------
results="$work/results.tsv"
: >"$results"
# record KEY SECONDS STATUS: STATUS is "ok" or what went wrong.
record() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$results"; }
seconds_of() { awk -F'\t' -v k="$1" '$1 == k { s = $2 } END { print s }' "$results"; }
status_of() { awk -F'\t' -v k="$1" '$1 == k { s = $3 } END { print s }' "$results"; }

pictures_in() { find "$1" -type f -iname '*.jpg' | wc -l; }

# Reads every file of the card, so no timed round pays for the first read from disk.
warm() { find "$1" -type f -exec cat {} + >/dev/null; }

# time_job KEY PREPARE CHECK COMMAND...: runs PREPARE, then COMMAND (stdout in $work/out.log),
# then CHECK, $rounds times; the best round is recorded. CHECK
# prints nothing when the result is right, else what is wrong, which becomes the row's status.
time_job() {
  local key="$1" prepare="$2" check="$3" best="" start end rc problem=""
  shift 3
  for _ in $(seq "$rounds"); do
    "$prepare"
    sync
    start=$(date +%s%N)
    rc=0
    "$@" >"$work/out.log" 2>"$work/err.log" </dev/null || rc=$?
    end=$(date +%s%N)
    if [ "$rc" != 0 ]; then
      problem="FAILED (exit $rc: $(tail -1 "$work/err.log" | cut -c1-60))"
      break
    fi
    problem="$("$check")"
    [ -n "$problem" ] && break
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  if [ -n "$problem" ]; then
    record "$key" "" "$problem"
    say "$key: $problem"
  else
    record "$key" "$(awk -v n="$best" 'BEGIN { printf "%.3f", n / 1e9 }')" ok
    say "$key: $(seconds_of "$key") s"
  fi
}

# camhost_on CAMERA CARD: sets cmd to the camhost command line for that camera on that card.
cmd=()
camhost_on() {
  if [ "$1" = gphoto2 ]; then
    cmd=(env CAMERA_GPHOTO2_MODEL="Directory Browse" CAMERA_GPHOTO2_PORT="disk:$2"
      "$camhost" --camera gphoto2)
  else
    cmd=("$camhost" --camera sim --card "$2")
  fi
}

# time_cameras KEY CARD PREPARE CHECK ARGS...: time_job for each camera module in use, camhost on
# CARD with ARGS after its camera options; "%s" in KEY becomes the module's name.
time_cameras() {
  local key="$1" on="$2" prepare="$3" check="$4" module
  shift 4
  for module in sim gphoto2; do
    uses "$module" || continue
    camhost_on "$module" "$on"
    time_job "${key//%s/$module}" "$prepare" "$check" "${cmd[@]}" "$@"
  done
}

# time_gphoto2_cli KEY PREPARE CHECK COMMAND...: time_job for gphoto2's own command line, the
# yardstick for the gphoto2 module, where that module is asked for and the command installed.
time_gphoto2_cli() { if uses gphoto2 && [ "$have_gphoto2" = 1 ]; then time_job "$@"; fi; }

# State the PREPARE and CHECK functions read.
card=""
expected=0
out=""

# A fresh output folder and a fresh import history: every round is a first import, which pays for
# creating the history and recording every picture in it.
export XDG_STATE_HOME="$work/state"
# The gphoto2 program keeps the camera it was last told in ~/.gphoto/settings: a home of the
# bench's own keeps the user's as it is.
mkdir -p "$work/home"
export HOME="$work/home"
fresh_out() { rm -rf "$out" "$XDG_STATE_HOME" && mkdir -p "$out"; }
# A copy of the card to delete from; hard links, so making it costs no copying of pictures.
fresh_copy() { rm -rf "$work/copy" && cp -al "$card" "$work/copy"; }
nothing() { :; }

check_list_json() {
  local got
  got=$(grep -c '"id":' "$work/out.log" || true)
  [ "$got" = "$expected" ] || echo "MISMATCH: listed $got of $expected"
}
check_ls() {
  local got
  got=$(grep -ci '\.jpg$' "$work/out.log" || true)
  [ "$got" = "$expected" ] || echo "MISMATCH: listed $got of $expected"
}
check_gphoto2_list() {
  local got
  got=$(grep -c '^#' "$work/out.log" || true)
  [ "$got" = "$expected" ] || echo "MISMATCH: listed $got of $expected"
}
# Every picture arrived, and a sample of them byte for byte (first, middle and last).
check_import() {
  local got file name found
  got=$(pictures_in "$out")
  if [ "$got" != "$expected" ]; then
    echo "MISMATCH: imported $got of $expected"
    return
  fi
  while IFS= read -r file; do
    name="$(basename "$file")"
    found="$(find "$out" -type f -name "$name" -print -quit)"
    if [ -z "$found" ] || ! cmp -s "$file" "$found"; then
      echo "MISMATCH: $name differs or is missing"
      return
    fi
  done < <(find "$card" -type f -iname '*.jpg' | sort |
    awk -v n="$expected" 'NR == 1 || NR == int((n + 1) / 2) || NR == n')
}
# Contact sheets come in pages of 100 pictures: contact-sheet-001.png, -002, ...
check_thumbs() {
  local got sheets
  got=$(find "$out" -type f -name '*.bmp' | wc -l)
  sheets=$(find "$out" -type f -name 'contact-sheet-*.png' -size +0 | wc -l)
  if [ "$got" != "$expected" ]; then
    echo "MISMATCH: $got thumbnails of $expected"
  elif [ "$sheets" != "$(((expected + 99) / 100))" ]; then
    echo "MISMATCH: $sheets contact sheet pages for $expected pictures"
  fi
}
check_exiftool_thumbs() {
  local got
  got=$(find "$out" -type f -name '*_thumb.jpg' | wc -l)
  [ "$got" = "$expected" ] || echo "MISMATCH: $got thumbnails of $expected"
}
check_all_deleted() {
  local left
  left=$(pictures_in "$work/copy")
  [ "$left" = 0 ] || echo "MISMATCH: $left of $expected pictures still there"
}
victim_file=""
check_one_deleted() {
  local left
  left=$(pictures_in "$work/copy")
  if [ -n "$(find "$work/copy" -name "$victim_file")" ]; then
    echo "MISMATCH: $victim_file still there"
  elif [ "$left" != $((expected - 1)) ]; then
    echo "MISMATCH: $left pictures left, not $((expected - 1))"
  fi
}

# A first import into a fresh output folder and history, untimed, with the command line in
# first_import: what a second import of the same card then finds all known.
first_import=()
imported_once() { fresh_out && "${first_import[@]}" >/dev/null 2>&1 </dev/null; }
# The second import fetched nothing: every picture known to the history, none saved again.
check_all_known() {
  local known got
  known=$(tail -1 "$work/out.log" | sed -n 's/.*"imported_before": *\([0-9]*\).*/\1/p')
  got=$(pictures_in "$out")
  if [ "$known" != "$expected" ]; then
    echo "MISMATCH: ${known:-no} pictures known of $expected"
  elif [ "$got" != "$expected" ]; then
    echo "MISMATCH: $got pictures in the output folder, not $expected"
  fi
}

run_in_out() { (cd "$out" && "$@"); }
# verify's verdict on a card whose every picture was imported.
check_verified() {
  grep -qx "the card can be formatted: all $expected pictures have a checked copy" "$work/out.log" ||
    echo "MISMATCH: $(tail -1 "$work/out.log" | cut -c1-60)"
}
manifest=""
check_manifest() {
  local got
  got=$(wc -l <"$manifest")
  [ "$got" = "$expected" ] || echo "MISMATCH: the manifest lists $got of $expected"
}
sha256sum_check() { (cd "$(dirname "$manifest")" && sha256sum --check --quiet "$(basename "$manifest")"); }
import_then_sync() { "$@" && sync; }
copy_then_sync() { cp -r "$1/." "$2" && sync; }
# The backup rows: OUT and a second folder on the same disk, emptied before each round.
backup="$work/backup"
fresh_out_and_backup() { fresh_out && rm -rf "$backup"; }
# Every picture in both places, sampled byte for byte in each.
check_import_and_backup() {
  local problem
  problem="$(check_import)"
  if [ -z "$problem" ]; then
    problem="$(out="$backup" check_import)"
    if [ -n "$problem" ]; then problem="backup: $problem"; fi
  fi
  if [ -n "$problem" ]; then echo "$problem"; fi
}
copy_twice_then_sync() { mkdir -p "$2" "$3" && cp -r "$1/." "$2" && cp -r "$1/." "$3" && sync; }

# --- the jobs ----------------------------------------------------------------------------------
for n in "${sizes[@]}"; do
  card="${card_of[$n]}"
  expected="$n"
  warm "$card"
  out="$work/out"
  if wants list; then
    time_job "list/ls/$n" nothing check_ls ls -lR "$card"
    time_cameras "list/%s/$n" "$card" nothing check_list_json list --json
    time_gphoto2_cli "list/gphoto2-cli/$n" nothing check_gphoto2_list \
      gphoto2 --camera "Directory Browse" --port "disk:$card" --list-files
  fi
  if wants import; then
    out="$work/out/card"
    time_job "import/cp/$n" fresh_out check_import cp -r "$card/." "$out"
    out="$work/out"
    time_cameras "import/%s/$n" "$card" fresh_out check_import import --out "$out"
    time_gphoto2_cli "import/gphoto2-cli/$n" fresh_out check_import \
      run_in_out gphoto2 --camera "Directory Browse" --port "disk:$card" --get-all-files --quiet
  fi
  if wants verify && uses sim; then
    # Imported once (untimed), then the copies checked: camhost verify against sha256sum -c of
    # the manifest that import wrote, the same files.
    out="$work/out"
    fresh_out
    camhost_on sim "$card"
    "${cmd[@]}" import --out "$out" >/dev/null 2>"$work/err.log" || fail "import for verify: $(tail -1 "$work/err.log")"
    manifest="$(find "$out/.camhost/checksums" -name '*.sha256' | head -1)"
    time_job "verify/sha256sum/$n" nothing check_manifest sha256sum_check
    camhost_on sim "$card"
    time_job "verify/sim/$n" nothing check_verified "${cmd[@]}" verify --out "$out"
  fi
  if wants thumbs; then
    time_cameras "thumbs/%s/$n" "$card" fresh_out check_thumbs thumbs --out "$out"
    if [ "$have_exiftool" = 1 ]; then
      time_job "thumbs/exiftool/$n" fresh_out check_exiftool_thumbs \
        exiftool -q -b -ThumbnailImage -w "$out/%f_thumb.jpg" -r "$card"
    fi
  fi
  if wants delete-all; then
    time_cameras "delete-all/%s/$n" "$work/copy" fresh_copy check_all_deleted delete-all --yes
    time_job "delete-all/rm/$n" fresh_copy check_all_deleted \
      find "$work/copy" -type f -iname '*.jpg' -delete
    time_gphoto2_cli "delete-all/gphoto2-cli/$n" fresh_copy check_all_deleted \
      gphoto2 --camera "Directory Browse" --port "disk:$work/copy" --folder /DCIM \
      --delete-all-files --recurse
  fi
done

# One picture deleted from the largest card: the picture in the middle of the list.
if wants delete-one; then
  card="${card_of[$largest]}"
  expected="$largest"
  for camera in sim gphoto2; do
    uses "$camera" || continue
    camhost_on "$camera" "$card"
    "${cmd[@]}" list --json >"$work/list.json" 2>/dev/null || true
    victim_id=$(awk -v n=$((largest / 2)) -F'"' '/"id":/ { if (++i == n) print $4 }' "$work/list.json")
    victim_file=$(awk -v n=$((largest / 2)) -F'"' '/"file":/ { if (++i == n) print $4 }' "$work/list.json")
    if [ -z "$victim_id" ] || [ -z "$victim_file" ]; then
      record "delete-one/$camera/$largest" "" \
        "MISMATCH: the list has $(grep -c '"id":' "$work/list.json" || true) of $largest pictures"
      continue
    fi
    camhost_on "$camera" "$work/copy"
    time_job "delete-one/$camera/$largest" fresh_copy check_one_deleted \
      "${cmd[@]}" delete "$victim_id"
  done
fi

# Camera-size pictures: output on another file system, and the temporary folder elsewhere.
if wants camera; then
  card="${card_of[camera]}"
  expected="$camera_count"
  warm "$card"
  if [ -n "$other_fs" ]; then
    mkdir -p "$other_fs/tmp"
    out="$other_fs/out"
    time_cameras "camera-otherfs/%s" "$card" fresh_out check_import import --out "$out"
    time_gphoto2_cli "camera-otherfs/gphoto2-cli" fresh_out check_import \
      run_in_out gphoto2 --camera "Directory Browse" --port "disk:$card" --get-all-files --quiet
    out="$work/out"
    for camera in sim gphoto2; do
      uses "$camera" || continue
      camhost_on "$camera" "$card"
      time_job "camera-tmpelsewhere/$camera" fresh_out check_import import_then_sync \
        env TMP="$other_fs/tmp" TMPDIR="$other_fs/tmp" "${cmd[@]}" import --out "$out"
      # The same card again, every picture in the history: only the list and the checks are paid.
      first_import=(env TMP="$other_fs/tmp" TMPDIR="$other_fs/tmp" "${cmd[@]}" import --out "$out")
      time_job "camera-second/$camera" imported_once check_all_known \
        env TMP="$other_fs/tmp" TMPDIR="$other_fs/tmp" "${cmd[@]}" import --out "$out" --json
    done
    # With one --backup onto a second folder of the disk: each picture written twice in one pass.
    for camera in sim gphoto2; do
      uses "$camera" || continue
      camhost_on "$camera" "$card"
      time_job "camera-backup/$camera" fresh_out_and_backup check_import_and_backup \
        import_then_sync env TMP="$other_fs/tmp" TMPDIR="$other_fs/tmp" "${cmd[@]}" import \
        --out "$out" --backup "$backup"
    done
    out="$work/out/card"
    time_job "camera-tmpelsewhere/cp-sync" fresh_out check_import \
      copy_then_sync "$card" "$out"
    time_job "camera-backup/cp-cp-sync" fresh_out_and_backup check_import_and_backup \
      copy_twice_then_sync "$card" "$out" "$backup/card"
  fi
fi
if wants thumbs; then
  card="${card_of[camera]}"
  expected="$camera_count"
  out="$work/out"
  time_cameras "thumbs/%s/camera" "$card" fresh_out check_thumbs thumbs --out "$out"
  if [ "$have_exiftool" = 1 ]; then
    time_job "thumbs/exiftool/camera" fresh_out check_exiftool_thumbs \
      exiftool -q -b -ThumbnailImage -w "$out/%f_thumb.jpg" -r "$card"
  fi
fi

# Peak memory of thumbs on the 10,000 card (1,000 with --quick).
if wants memory && [ -x /usr/bin/time ]; then
  card="${card_of[$memory_size]:-}"
  [ -n "$card" ] || card="$(make_card "$memory_size" small)"
  expected="$memory_size"
  out="$work/out"
  for camera in sim gphoto2; do
    uses "$camera" || continue
    fresh_out
    rc=0
    camhost_on "$camera" "$card"
    /usr/bin/time -v -o "$work/time.log" "${cmd[@]}" thumbs --out "$out" >"$work/out.log" 2>"$work/err.log" || rc=$?
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.log")
    problem=""
    [ "$rc" = 0 ] || problem="FAILED (exit $rc)"
    [ -z "$problem" ] && problem="$(check_thumbs)"
    record "memory/$camera/$memory_size" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
      "${problem:-ok}"
  done
fi

# --- the table ---------------------------------------------------------------------------------
# figure KEY: seconds, or the reason there is none.
figure() {
  local s status
  s="$(seconds_of "$1")"
  status="$(status_of "$1")"
  if [ -z "$status" ]; then
    echo "-"
  elif [ "$status" = ok ]; then
    printf '%.3f s' "$s"
  else
    echo "$status"
  fi
}
# ratio A B: A / B when both are right results, else n/a.
ratio() {
  if [ "$(status_of "$1")" = ok ] && [ "$(status_of "$2")" = ok ]; then
    awk -v a="$(seconds_of "$1")" -v b="$(seconds_of "$2")" 'BEGIN { printf "x%.2f", a / b }'
  else
    echo "n/a"
  fi
}
# verdict VALUE LIMIT: "met" or "NOT MET (×VALUE, goal ≤ ×LIMIT)".
verdict() {
  local value="${1#x}"
  if [ "$value" = n/a ] || [ -z "$value" ]; then
    echo "NOT MET (no valid figure)"
  elif awk -v v="$value" -v l="$2" 'BEGIN { exit !(v <= l) }'; then
    echo "met (goal <= $2)"
  else
    echo "NOT MET (goal <= $2, off by x$(awk -v v="$value" -v l="$2" 'BEGIN { printf "%.2f", v / l }'))"
  fi
}
row() { printf '  %-46s %-44s %s\n' "$1" "$2" "${3:-}"; }
size_label() { if [ "$1" = camera ]; then echo "$camera_count camera-size"; else echo "$1"; fi; }
# camera_rows JOB N PEER PEER_NAME: JOB's row on the card of N for each camera module in use, its
# time beside PEER's.
camera_rows() {
  local module
  for module in sim gphoto2; do
    uses "$module" || continue
    row "$1: camhost $module" "$(figure "$1/$module/$2")" "$(ratio "$1/$module/$2" "$3") of $4"
  done
}

echo
echo "real-card benchmark: camhost $(cd "$repo" && git rev-parse --short HEAD 2>/dev/null || echo '?'), best of $rounds round(s), card read into the page cache first"
small_kb=$(($(du -sk "${card_of[${sizes[0]}]}" | cut -f1) / ${sizes[0]}))
echo "$isolation"
echo "cards in $cards; small pictures about $small_kb KB each"
if [ -n "${card_of[camera]:-}" ]; then
  echo "camera-size pictures about $(($(du -sk "${card_of[camera]}" | cut -f1) / 1024 / camera_count)) MB each"
fi
for n in "${sizes[@]}"; do
  echo
  echo "== card of $n pictures =="
  if wants list; then
    row "list: ls -lR" "$(figure "list/ls/$n")"
    camera_rows list "$n" "list/ls/$n" "ls -lR"
    uses gphoto2 && row "list: gphoto2 --list-files" "$(figure "list/gphoto2-cli/$n")" \
      "libgphoto2's share of camhost gphoto2: $(ratio "list/gphoto2-cli/$n" "list/gphoto2/$n")"
  fi
  if wants import; then
    row "import: cp -r" "$(figure "import/cp/$n")"
    uses gphoto2 && row "import: gphoto2 --get-all-files" "$(figure "import/gphoto2-cli/$n")"
    if uses sim; then
      r="$(ratio "import/sim/$n" "import/cp/$n")"
      row "import: camhost sim" "$(figure "import/sim/$n")" \
        "$r of cp -r$([ "$n" = 10000 ] && echo "; $(verdict "$r" 3)")"
    fi
    if uses gphoto2; then
      r="$(ratio "import/gphoto2/$n" "import/gphoto2-cli/$n")"
      row "import: camhost gphoto2" "$(figure "import/gphoto2/$n")" \
        "$r of gphoto2$([ "$n" = 10000 ] && echo "; $(verdict "$r" 1.5)")"
    fi
  fi
  if wants verify && uses sim; then
    row "verify: sha256sum -c" "$(figure "verify/sha256sum/$n")"
    r="$(ratio "verify/sim/$n" "verify/sha256sum/$n")"
    row "verify: camhost sim" "$(figure "verify/sim/$n")" \
      "$r of sha256sum -c$([ "$n" = 10000 ] && echo "; $(verdict "$r" 1.5)")"
  fi
  if wants thumbs; then
    row "thumbs: exiftool -b -ThumbnailImage" "$(figure "thumbs/exiftool/$n")"
    camera_rows thumbs "$n" "thumbs/exiftool/$n" exiftool
  fi
  if wants delete-all; then
    row "delete-all: find -delete" "$(figure "delete-all/rm/$n")"
    uses gphoto2 && row "delete-all: gphoto2 --delete-all-files -R" "$(figure "delete-all/gphoto2-cli/$n")"
    for camera in sim gphoto2; do
      uses "$camera" || continue
      peer="delete-all/rm/$n" peer_name="find -delete"
      [ "$camera" = gphoto2 ] && peer="delete-all/gphoto2-cli/$n" peer_name="gphoto2"
      row "delete-all: camhost $camera" "$(figure "delete-all/$camera/$n")" "$(ratio "delete-all/$camera/$n" "$peer") of $peer_name"
    done
  fi
done

if wants delete-one; then
  echo
  echo "== one picture deleted from the card of $largest =="
  for camera in sim gphoto2; do
    uses "$camera" && row "delete: camhost $camera" "$(figure "delete-one/$camera/$largest")"
  done
fi

if wants camera || wants thumbs; then
  echo
  echo "== $camera_count camera-size pictures =="
  if wants camera; then
    if [ -z "$other_fs" ]; then
      row "import, output on another file system" "$other_fs_note"
      row "import, temporary folder elsewhere" "$other_fs_note"
    else
      [ -n "$other_fs_note" ] && echo "  (other file system: $other_fs_note)"
      uses gphoto2 && row "output on tmpfs: gphoto2 --get-all-files" "$(figure camera-otherfs/gphoto2-cli)"
      uses sim && row "output on tmpfs: camhost sim" "$(figure camera-otherfs/sim)"
      if uses gphoto2; then
        r="$(ratio camera-otherfs/gphoto2 camera-otherfs/gphoto2-cli)"
        row "output on tmpfs: camhost gphoto2" "$(figure camera-otherfs/gphoto2)" "$r of gphoto2; $(verdict "$r" 1.2)"
      fi
      row "TMP on tmpfs, output on disk: cp -r && sync" "$(figure camera-tmpelsewhere/cp-sync)"
      for camera in sim gphoto2; do
        uses "$camera" || continue
        r="$(ratio "camera-tmpelsewhere/$camera" camera-tmpelsewhere/cp-sync)"
        row "TMP on tmpfs, output on disk: camhost $camera" "$(figure "camera-tmpelsewhere/$camera")" \
          "$r of cp -r && sync; $(verdict "$r" 1.3)"
      done
      row "with a backup folder: cp -r twice && sync" "$(figure camera-backup/cp-cp-sync)"
      for camera in sim gphoto2; do
        uses "$camera" || continue
        r="$(ratio "camera-backup/$camera" camera-backup/cp-cp-sync)"
        row "with a backup folder: camhost $camera --backup" "$(figure "camera-backup/$camera")" \
          "$r of cp -r twice && sync; $(verdict "$r" 1.3)"
      done
      for camera in sim gphoto2; do
        uses "$camera" || continue
        r="$(ratio "camera-second/$camera" "camera-tmpelsewhere/$camera")"
        row "second import, all known: camhost $camera" "$(figure "camera-second/$camera")" \
          "$r of its first; $(verdict "$r" 0.2)"
      done
    fi
  fi
  if wants thumbs; then
    row "thumbs: exiftool -b -ThumbnailImage" "$(figure thumbs/exiftool/camera)"
    for camera in sim gphoto2; do
      uses "$camera" || continue
      r="$(ratio "thumbs/$camera/camera" thumbs/exiftool/camera)"
      row "thumbs: camhost $camera" "$(figure "thumbs/$camera/camera")" "$r of exiftool; $(verdict "$r" 1.5)"
    done
  fi
fi

if wants memory && [ -x /usr/bin/time ]; then
  echo
  echo "== peak memory, thumbs of $memory_size$([ "$memory_size" != 10000 ] && echo " (the goal is for 10,000)") =="
  for camera in sim gphoto2; do
    uses "$camera" || continue
    key="memory/$camera/$memory_size"
    mb="$(seconds_of "$key")"
    status="$(status_of "$key")"
    if [ "$status" = ok ]; then note="$(verdict "$mb" 150)"; else note="$status; NOT MET (no valid figure)"; fi
    row "thumbs: camhost $camera, max RSS" "${mb:-?} MB" "$note"
  done
fi

if [ "${#sizes[@]}" -gt 1 ]; then
  echo
  echo "== growth (time on the larger card / time on the smaller) =="
  for camera in sim gphoto2; do
    uses "$camera" || continue
    for job in list import thumbs delete-all; do
      wants "$job" || continue
      g1="$(ratio "$job/$camera/10000" "$job/$camera/1000")"
      g2="$(ratio "$job/$camera/30000" "$job/$camera/10000")"
      if [ "$camera" = sim ]; then
        row "$job, camhost sim" "1k->10k $g1; $(verdict "$g1" 12)" "10k->30k $g2; $(verdict "$g2" 3.6)"
      else
        row "$job, camhost gphoto2" "1k->10k $g1" "10k->30k $g2"
      fi
    done
    if [ "$camera" = gphoto2 ] && wants list; then
      row "list, gphoto2 --list-files alone" \
        "1k->10k $(ratio list/gphoto2-cli/10000 list/gphoto2-cli/1000)" \
        "10k->30k $(ratio list/gphoto2-cli/30000 list/gphoto2-cli/10000)"
    fi
  done
fi
