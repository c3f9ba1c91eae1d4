#!/usr/bin/env bash
# Runs the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer with leak
# detection (preset asan, build/asan), then the multi-process and threading tests under
# ThreadSanitizer (preset tsan, build/tsan). Installs what is missing when run as root.
#   bash scripts/test-sanitizers.sh          both
#   bash scripts/test-sanitizers.sh asan     one of them
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)
# The tests that load libgphoto2, whose leaks scripts/lsan-suppressions.txt names: it is built
# without frame pointers, so only the slow unwinder reaches the frames that tell its leaks apart.
gphoto2_tests='gphoto2|camhost'
# What the fault tests print about themselves; the full output goes to build/<preset>/tests.log.
figures='faults: |dying holders: |load: |1 GiB image: |fuzz regressions: '

# ctest, with only its progress, its summary and the figures on the terminal.
run_ctest() {
  local log="$1"
  shift
  set +e
  ctest "$@" --verbose | tee -a "$log" |
    grep --line-buffered -E "^ *[0-9]+/[0-9]+ Test|tests passed|FAILED|$figures"
  local status=${PIPESTATUS[0]}
  set -e
  return "$status"
}

for preset in "${presets[@]}"; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  log="build/$preset/tests.log"
  : >"$log"
  if [ "$preset" = asan ]; then
    run_ctest "$log" --preset asan -E "$gphoto2_tests"
    CAMERA_ASAN_OPTIONS=:fast_unwind_on_malloc=0 run_ctest "$log" --preset asan -R "$gphoto2_tests"
  else
    run_ctest "$log" --preset "$preset"
  fi
done
