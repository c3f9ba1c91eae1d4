#!/usr/bin/env bash
# How soon camhost import --watch saves a picture the camera has just taken: libgphoto2's virtual
# PTP camera (built by the build, see scripts/build-virtual-camera.sh) serving a card of N
# pictures, camhost watching it, and the camera asked for a new shot through the libgphoto2
# module's test hook, round after round.
#
#   bash bench/watch_bench.sh [--pictures N] [--rounds N] [--build DIR]
#
# Prints each round's time from the request for a shot to the saved file under its name, and the
# worst of them against the goal of one second. The camera reports the shot 100 ms after it gets
# the request, which it gets at camhost's next read of the list: from the camera's report to the
# saved file is that figure less at least 100 ms. Everything runs with private HOME and XDG
# folders and the tests' camera lock in a private mount, so nothing of the user's is touched.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
pictures=12
rounds=5
build="$repo/build/default"
while [ $# -gt 0 ]; do
  case "$1" in
  --pictures) pictures="$2" && shift ;;
  --rounds) rounds="$2" && shift ;;
  --build) build="$2" && shift ;;
  *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' && exit 2 ;;
  esac
  shift
done

if [ "${CAMHOST_WATCH_BENCH_INSIDE:-}" != 1 ]; then
  if [ ! -x "$build/host/camhost" ] || [ ! -f "$build/../virtual-camera/environment" ] ||
     [ ! -x "$build/bench/real_card_maker" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j6 --target camhost camera_plugin_for_tests gphoto2_module \
      virtual_ptp_camera real_card_maker
  fi
  # The camera lock of this run alone.
  mkdir -p /root/.camera-plugin
  exec env CAMHOST_WATCH_BENCH_INSIDE=1 unshare -m bash -c \
    'mount -t tmpfs -o mode=0700 tmpfs /root/.camera-plugin && exec bash "$0" "$@"' \
    "$0" --pictures "$pictures" --rounds "$rounds" --build "$build"
fi

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
card="$repo/build/bench-cards/watch-$pictures"
if [ ! -d "$card/DCIM" ]; then
  rm -rf "$card"
  "$build/bench/real_card_maker" "$card" "$pictures" small >/dev/null
fi
set -a
. "$build/../virtual-camera/environment"
set +a
export VCAMERA_DIR="$card" HOME="$work/home" XDG_STATE_HOME="$work/state" \
  XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
  CAMERA_GPHOTO2_TEST_OPCODE_FILE="$work/shoot"
out="$work/out"
now() { date +%s%N; }

"$build/host/camhost" --plugin "$build/plugin/for-tests/camera_plugin.so" --camera gphoto2 \
  import --watch --all --json --out "$out" >"$work/log" 2>&1 &
pid=$!
start=$(now)
until [ "$(grep -c '"status":"saved"' "$work/log" || true)" -ge "$pictures" ]; do
  kill -0 "$pid" 2>/dev/null || { cat "$work/log"; exit 1; }
  sleep 0.05
done
echo "card of $pictures pictures imported in $(( ($(now) - start) / 1000000 )) ms"

worst=0
for round in $(seq 1 "$rounds"); do
  shots=$(find "$out" -name 'GPH_*' | wc -l)
  asked=$(now)
  echo "0x9999,0x0,0x64" >"$work/shoot"
  until [ "$(find "$out" -name 'GPH_*' | wc -l)" -gt "$shots" ]; do
    kill -0 "$pid" 2>/dev/null || { cat "$work/log"; exit 1; }
    sleep 0.005
  done
  took=$(( ($(now) - asked) / 1000000 ))
  [ "$took" -gt "$worst" ] && worst=$took
  echo "round $round: shot asked for -> saved in $took ms"
  sleep 0.3
done
kill -INT "$pid"
wait "$pid" || true
echo "worst: $worst ms from the request (report -> saved at most $(( worst - 100 )) ms;" \
  "goal: under 1000 ms)"
