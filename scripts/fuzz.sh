#!/usr/bin/env bash
# Fuzzes with each libFuzzer target in fuzz/: the plug-in against a camera module made from the
# input (camera), camhost's own EXIF date reader (exif_date), the simulated camera's own EXIF
# reader (exif_facts), the gallery's reading of requests (gallery_request), the camera modules'
# shared thumbnailer (thumbnail). Builds the programs with clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then runs each
# target for FUZZ_SECONDS seconds (20 unless set), starting from its kept inputs, the seeds the
# project's own writers make and the corpus of its earlier runs in build/fuzz/TARGET/corpus.
# A finding leaves its input as hexadecimal text in build/fuzz/TARGET/crashes, ready to be fixed
# and kept in the target's regressions folder, whose test replays it from then on.
#   bash scripts/fuzz.sh                      the short run of every target
#   FUZZ_TARGETS="exif_date" FUZZ_SECONDS=1800 FUZZ_JOBS=8 bash scripts/fuzz.sh
#                                             a longer one of one target on 8 cores
#   FUZZ_BUILD=0 ...                          no build (one already made, say for another run)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-1}"
targets="${FUZZ_TARGETS:-camera exif_date exif_facts gallery_request thumbnail}"
build=build/fuzz
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
flags+=" -fno-sanitize-recover=all"

# The folder of a target's kept inputs (the plug-in's came first and has the plain name).
Regressions() {
  if [ "$1" = camera ]; then echo fuzz/regressions; else echo "fuzz/$1_regressions"; fi
}

if [ "${FUZZ_BUILD:-1}" != 0 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    -DCAMERA_BUILD_FUZZER=ON -DCAMERA_BUILD_BENCHMARKS=OFF -DCAMERA_BUILD_HOST=OFF \
    -DCAMERA_WARNINGS_AS_ERRORS=ON >/dev/null
  programs=(camera_fuzz_seeds)
  for target in $targets; do programs+=("${target}_fuzzer"); done
  cmake --build "$build" --target "${programs[@]}" -j "$(nproc)"
fi

status=0
found=0
for target in $targets; do
  work="$build/$target"
  corpus="$work/corpus"
  crashes="$work/crashes"
  mkdir -p "$corpus" "$crashes"
  # The kept inputs are text; the fuzzer wants their bytes.
  for kept in "$(Regressions "$target")"/*.hex; do
    [ -e "$kept" ] || continue
    perl -ne 's/#.*//; s/[^0-9a-fA-F]//g; print pack("H*", $_)' "$kept" \
      >"$corpus/kept-$(basename "$kept" .hex)"
  done
  if [ "$target" != camera ]; then
    "$build/fuzz/camera_fuzz_seeds" "$target" "$corpus"
  fi

  options=(-max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=4096
    -print_final_stats=1 -artifact_prefix="$PWD/$crashes/")
  # Several jobs write their logs (fuzz-N.log) where they run: in the target's folder.
  [ "$jobs" -gt 1 ] && options+=(-jobs="$jobs" -workers="$jobs")
  echo "fuzz: $target for ${seconds} s" >&2
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "../fuzz/${target}_fuzzer" "${options[@]}" corpus) || status=$?

  for artifact in "$crashes"/crash-* "$crashes"/leak-* "$crashes"/timeout-* "$crashes"/oom-*; do
    [ -e "$artifact" ] || continue
    case "$artifact" in *.hex) continue ;; esac
    {
      echo "# found by scripts/fuzz.sh ($target): $(basename "$artifact")"
      xxd -p "$artifact"
    } >"$artifact.hex"
    echo "fuzz: input kept as $artifact.hex" >&2
    found=1
  done
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "fuzz: failed; fix the code, then copy the .hex input into the target's regressions folder" >&2
  exit 1
fi
echo "fuzz: ${seconds} s for each of $targets without a finding"
