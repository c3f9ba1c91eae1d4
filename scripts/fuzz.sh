#!/usr/bin/env bash
# Fuzzes the plug-in against a camera module made from the fuzz input (fuzz/camera_fuzzer.cpp):
# builds the libFuzzer program with clang-14, AddressSanitizer and UndefinedBehaviorSanitizer in
# build/fuzz, then runs it for FUZZ_SECONDS seconds (60 unless set), starting from the kept
# inputs in fuzz/regressions and the corpus of earlier runs in build/fuzz/corpus.
# A crash leaves its input as hexadecimal text in build/fuzz/crashes, ready to be fixed and kept
# in fuzz/regressions, where the fuzz_regressions test replays it from then on.
#   bash scripts/fuzz.sh                      the short run
#   FUZZ_SECONDS=3600 FUZZ_JOBS=8 bash scripts/fuzz.sh   a longer one on 8 cores
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
build=build/fuzz
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
flags+=" -fno-sanitize-recover=all"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  -DCAMERA_BUILD_FUZZER=ON -DCAMERA_BUILD_BENCHMARKS=OFF -DCAMERA_BUILD_HOST=OFF \
  -DCAMERA_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" --target camera_fuzzer -j "$(nproc)"

corpus="$build/corpus"
crashes="$build/crashes"
mkdir -p "$corpus" "$crashes"
# The kept inputs are text; the fuzzer wants their bytes.
for kept in fuzz/regressions/*.hex; do
  [ -e "$kept" ] || continue
  perl -ne 's/#.*//; s/[^0-9a-fA-F]//g; print pack("H*", $_)' "$kept" \
    >"$corpus/kept-$(basename "$kept" .hex)"
done

options=(-max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=4096
  -print_final_stats=1 -artifact_prefix="$PWD/$crashes/")
# Several jobs write their logs (fuzz-N.log) where they run: in the build folder.
[ "$jobs" -gt 1 ] && options+=(-jobs="$jobs" -workers="$jobs")
status=0
(cd "$build" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./fuzz/camera_fuzzer "${options[@]}" corpus) || status=$?

found=0
for artifact in "$crashes"/crash-* "$crashes"/leak-* "$crashes"/timeout-* "$crashes"/oom-*; do
  [ -e "$artifact" ] || continue
  case "$artifact" in *.hex) continue ;; esac
  {
    echo "# found by scripts/fuzz.sh: $(basename "$artifact")"
    xxd -p "$artifact"
  } >"$artifact.hex"
  echo "fuzz: input kept as $artifact.hex" >&2
  found=1
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "fuzz: failed; fix the plug-in, then copy the .hex input into fuzz/regressions" >&2
  exit 1
fi
echo "fuzz: ${seconds} s without a finding"
