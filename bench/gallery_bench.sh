#!/usr/bin/env bash
# How soon camhost serve shows a real-size card in the browser: a card of 10,000 small pictures
# (bench/real_card_maker, EXIF thumbnails, DCIM/100TEST, 101TEST, ...), served by camhost and
# opened in the system's chromium through Playwright (the package the browser tests install).
#
#   bash bench/gallery_bench.sh [--pictures N] [--rounds N] [--build DIR]
#
# Prints, for the best of the rounds: camhost's start (camera opened, list read, address
# printed), the first screen (page opened until every thumbnail in the window has arrived), the
# list's first page, and a jump to the middle of the grid until its thumbnails have arrived;
# then the first screen against its goal of one second.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
pictures=10000
rounds=3
build="$repo/build/default"
while [ $# -gt 0 ]; do
  case "$1" in
  --pictures) pictures="$2" && shift ;;
  --rounds) rounds="$2" && shift ;;
  --build) build="$2" && shift ;;
  *) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' && exit 2 ;;
  esac
  shift
done

if [ ! -x "$build/host/camhost" ] || [ ! -x "$build/bench/real_card_maker" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j8 --target camhost real_card_maker
fi
[ -d "$repo/tests/gallery/node_modules/playwright-core" ] ||
  (cd "$repo/tests/gallery" && npm ci --no-audit --no-fund --loglevel=error)

card="$repo/build/bench-cards/gallery-$pictures"
if [ ! -d "$card/DCIM" ]; then
  rm -rf "$card"
  "$build/bench/real_card_maker" "$card" "$pictures" small >/dev/null
fi
CAMHOST="$build/host/camhost" CARD="$card" PICTURES="$pictures" ROUNDS="$rounds" \
  node "$repo/bench/gallery_first_screen.mjs"
